include(GoogleTest)

# Warnings for the project's own targets, kept private so that users of the public headers
# are not affected.
function(veldor_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wshadow -Wconversion>)
  if(VELDOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# veldor_add_test(NAME name LABEL unit|integration|gui|fuzz SOURCES ... [LIBS ...])
function(veldor_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  veldor_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each test case runs as a CTest test of its own, in its own process: the library keeps
  # module-wide state, and the cases run in parallel.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()
