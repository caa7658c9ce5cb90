# Fails unless the program imports from the system's own DLLs and VELDOR.DLL only: the C and
# C++ runtimes, libgcc and winpthreads are linked into it, so that the program's folder needs
# nothing but VELDOR.DLL and DEVICE.CFG beside it on any Windows.
# -DOBJDUMP=path -DEXE=path -DALLOWED="KERNEL32.dll;USER32.dll;..." (compared case-insensitively)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/exports/compare_exports.cmake)
# Each imported DLL has a line "DLL Name: NAME" in the import tables' listing.
veldor_listed_names(found ${EXE} "DLL Name: [^\n]+" "^DLL Name: " ${OBJDUMP} -p)
list(TRANSFORM found TOUPPER)
list(REMOVE_DUPLICATES found)
list(SORT found)
if(NOT found)
  message(FATAL_ERROR "${EXE} imports nothing: not a program's listing?")
endif()
string(TOUPPER "${ALLOWED}" allowed)
set(unexpected)
foreach(name IN LISTS found)
  if(NOT name IN_LIST allowed)
    list(APPEND unexpected ${name})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${EXE} imports ${unexpected}, which is neither VELDOR.DLL nor a DLL of "
                      "the system\nall imports: ${found}")
endif()
if(NOT "VELDOR.DLL" IN_LIST found)
  message(FATAL_ERROR "${EXE} does not import VELDOR.DLL: ${found}")
endif()
message(STATUS "imports: ${found}")
