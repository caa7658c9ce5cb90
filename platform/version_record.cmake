# veldor_version_record(<target> FILE_NAME <name> DESCRIPTION <text> [VERSION <version>])
#
# Embeds a version record into the target's file: the table of named texts that
# veldor/platform/version_info.h describes (product and file version, copyright line,
# description, names), written from the project's version into a generated source and compiled
# into the target. The record is data in a section of its own, not a symbol: it changes
# nothing in what the file exports. On Windows the same texts make the file's VERSIONINFO
# resource instead, compiled by windres from a generated script (src/version_resource.rc.in).

# A text as the body of a C string literal.
function(_veldor_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(veldor_version_record target)
  cmake_parse_arguments(R "" "FILE_NAME;DESCRIPTION;VERSION" "" ${ARGN})
  if(NOT R_FILE_NAME OR NOT R_DESCRIPTION)
    message(FATAL_ERROR "veldor_version_record(${target}): FILE_NAME and DESCRIPTION are needed")
  endif()
  if(NOT R_VERSION)
    set(R_VERSION ${PROJECT_VERSION})
  endif()
  # What both deliverables share. Set here, not at the file's level: the function is called
  # from other folders, which do not see this file's variables.
  set(VELDOR_PRODUCT_NAME "ZORA16 Programmer")
  set(VELDOR_COMPANY_NAME "The veldor authors")
  set(VELDOR_LEGAL_COPYRIGHT "Copyright (C) The veldor authors")
  set(texts
    COMPANY_NAME "${VELDOR_COMPANY_NAME}"
    FILE_DESCRIPTION "${R_DESCRIPTION}"
    FILE_VERSION "${R_VERSION}"
    LEGAL_COPYRIGHT "${VELDOR_LEGAL_COPYRIGHT}"
    ORIGINAL_FILENAME "${R_FILE_NAME}"
    PRODUCT_NAME "${VELDOR_PRODUCT_NAME}"
    PRODUCT_VERSION "${R_VERSION}")
  if(WIN32)
    # On Windows the record is the file's VERSIONINFO resource, compiled by windres.
    _veldor_version_resource(${target} "${R_VERSION}" ${texts})
    return()
  endif()
  while(texts)
    list(POP_FRONT texts name value)
    _veldor_c_string(VR_${name} "${value}")
  endwhile()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/src/version_record.cpp.in ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/include)
endfunction()

# A text as the body of a string of a resource script, where a quote is written twice and a
# backslash starts an escape.
function(_veldor_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _veldor_version_resource(<target> <version> NAME VALUE ...): the script of a VERSIONINFO
# resource with the given texts in its 040904b0 string table, added to the target's sources.
function(_veldor_version_resource target version)
  # The four numbers of the fixed part: major, minor, patch, tweak; missing ones are 0.
  string(REGEX MATCHALL "[0-9]+" numbers "${version}")
  list(APPEND numbers 0 0 0 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "," VR_BINARY_VERSION)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VR_FILE_TYPE "0x1L")  # VFT_APP
  else()
    set(VR_FILE_TYPE "0x2L")  # VFT_DLL
  endif()
  set(texts ${ARGN})
  while(texts)
    list(POP_FRONT texts name value)
    _veldor_rc_string(VR_${name} "${value}")
  endwhile()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/src/version_resource.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
endfunction()
