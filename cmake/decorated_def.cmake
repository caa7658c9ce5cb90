# cmake -DIN=<def> -DOUT=<def> -P decorated_def.cmake
#
# From the module-definition file that ld writes for a DLL linked with --kill-at, where each
# export reads "Name = Name@n @ordinal", the file that dlltool needs to make the import
# library of a 32-bit __stdcall DLL: each export as its decorated name "Name@n".
file(STRINGS ${IN} lines)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${IN}: no decorated exports found")
endif()
file(WRITE ${OUT} "LIBRARY VELDOR.DLL\nEXPORTS\n${out}")
