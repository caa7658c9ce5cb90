# Fails unless the shared library defines exactly the expected dynamic symbols.
# -DLIB=path -DEXPECTED="A;B;C"
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND found ${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/compare_exports.cmake)
veldor_compare_exports("${found}" "${EXPECTED}")
