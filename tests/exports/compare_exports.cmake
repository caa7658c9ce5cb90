# What the checks of a binary's tables share. veldor_listed_names: the names in a tool's listing
# of the file (COMMAND, the file last) on the lines that match LINE, with what matches PREFIX
# taken off each; fails when the tool does.
function(veldor_listed_names out file line prefix)
  execute_process(COMMAND ${ARGN} ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGV4} failed on ${file}")
  endif()
  string(REGEX MATCHALL "${line}" lines "${listing}")
  set(names)
  foreach(entry IN LISTS lines)
    string(REGEX REPLACE "${prefix}" "" name "${entry}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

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
