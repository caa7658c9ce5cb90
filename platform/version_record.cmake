# veldor_version_record(<target> FILE_NAME <name> DESCRIPTION <text> [VERSION <version>])
#
# Embeds a version record into the target's file: the table of named texts that
# veldor/platform/version_info.h describes (product and file version, copyright line,
# description, names), written from the project's version into a generated source and compiled
# into the target. The record is data in a section of its own, not a symbol: it changes
# nothing in what the file exports.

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
  _veldor_c_string(VR_COMPANY_NAME "${VELDOR_COMPANY_NAME}")
  _veldor_c_string(VR_FILE_DESCRIPTION "${R_DESCRIPTION}")
  _veldor_c_string(VR_FILE_VERSION "${R_VERSION}")
  _veldor_c_string(VR_LEGAL_COPYRIGHT "${VELDOR_LEGAL_COPYRIGHT}")
  _veldor_c_string(VR_ORIGINAL_FILENAME "${R_FILE_NAME}")
  _veldor_c_string(VR_PRODUCT_NAME "${VELDOR_PRODUCT_NAME}")
  _veldor_c_string(VR_PRODUCT_VERSION "${R_VERSION}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/src/version_record.cpp.in ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/include)
endfunction()
