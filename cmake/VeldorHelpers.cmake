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
  # Listing a test program's cases runs it: under Wine (the Windows build) the first run also
  # makes the Wine prefix, which takes longer than the default 5 s.
  if(CMAKE_CROSSCOMPILING)
    set(discovery_timeout 120)
  else()
    set(discovery_timeout 5)
  endif()
  # The Windows build leaves out the few cases that need a device only Linux has (/dev/full):
  # VELDOR_TEST_FILTER_<name> is then a negative gtest filter, set in tests/windows.
  set(filter)
  if(DEFINED VELDOR_TEST_FILTER_${T_NAME})
    set(filter TEST_FILTER ${VELDOR_TEST_FILTER_${T_NAME}})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${discovery_timeout}
    ${filter}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()
