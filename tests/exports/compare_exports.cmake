# The comparison both export checks end with: the names a library's export table gives against
# the names it must export, in any order. Fails with both lists when they differ.
function(veldor_compare_exports found expected)
  list(SORT found)
  set(want ${expected})
  list(SORT want)
  if(NOT found STREQUAL want)
    message(FATAL_ERROR "exported: ${found}\nexpected: ${want}")
  endif()
  message(STATUS "exports: ${found}")
endfunction()
