# Fails unless the DLL's export table names exactly the expected functions, under their plain
# names (no @n of __stdcall), and nothing else.
# -DOBJDUMP=path -DDLL=path -DEXPECTED="A;B;C"
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
# The name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${listing}" ${start} -1 table)
# The table ends at the first empty line; what follows (relocations) is no export.
string(FIND "${table}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${table}" 0 ${end} table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(found)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND found ${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../exports/compare_exports.cmake)
veldor_compare_exports("${found}" "${EXPECTED}")
