# What another program needs to build against the installed library: the headers, a CMake
# package (find_package(veldor) gives the target veldor::veldor) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/veldor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/veldor/platform
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veldor)

set(VELDOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veldor)
install(EXPORT veldorTargets NAMESPACE veldor:: DESTINATION ${VELDOR_CMAKE_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/packaging/veldorConfig.cmake.in [=[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/veldorTargets.cmake")
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/packaging/veldorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/veldorConfig.cmake INSTALL_DESTINATION ${VELDOR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/veldorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/veldorConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/veldorConfigVersion.cmake DESTINATION ${VELDOR_CMAKE_DIR})

# The libraries live in their application folder beside DEVICE.CFG, so a program linked with
# pkg-config gets that folder as its run path.
# The prefix is found from the file's own place, so the installed tree can be moved.
file(RELATIVE_PATH VELDOR_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/veldor.pc.in [=[
prefix=${pcfiledir}/@VELDOR_PC_TO_PREFIX@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
appdir=${prefix}/@VELDOR_INSTALL_APPDIR@

Name: veldor
Description: Programming library for ZORA16 microcontrollers through the ZORA-VELDOR adapter
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${appdir} -Wl,-rpath,${appdir} -lveldor -lveldor_platform
]=])
configure_file(${CMAKE_BINARY_DIR}/packaging/veldor.pc.in ${CMAKE_BINARY_DIR}/packaging/veldor.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/veldor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- The installed programs and what a desktop and a man reader need ----------------------
# zora-sim, zora-devcfg and (through a link) veldor on the PATH; the man pages, the desktop entry
# with its icon, and the manual where users look for documentation.
install(TARGETS zora-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(VELDOR_GZIP gzip REQUIRED)
set(VELDOR_VERSION ${PROJECT_VERSION})
set(_veldor_man_pages)
foreach(_page veldor zora-sim zora-devcfg)
  set(_page_file ${CMAKE_BINARY_DIR}/packaging/man/${_page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_page}.1 ${_page_file} @ONLY)
  # Compressed without name or time stamp, so that the same page gives the same file.
  add_custom_command(OUTPUT ${_page_file}.gz
    COMMAND ${VELDOR_GZIP} -9 -n -k -f ${_page_file}
    DEPENDS ${_page_file}
    COMMENT "Compressing the man page ${_page}(1)")
  list(APPEND _veldor_man_pages ${_page_file}.gz)
endforeach()
add_custom_target(veldor_man_pages ALL DEPENDS ${_veldor_man_pages})
install(FILES ${_veldor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/veldor.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/veldor.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual stays beside the program, whose help opens it there; the documentation folder
# links to it.
set(VELDOR_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/veldor)
file(RELATIVE_PATH _veldor_doc_to_app /root/${VELDOR_INSTALL_DOCDIR} /root/${VELDOR_INSTALL_APPDIR}/docs)
install(CODE "
  set(_doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELDOR_INSTALL_DOCDIR}\")
  file(MAKE_DIRECTORY \"\${_doc}\")
  foreach(_item manual.md screenshots)
    file(CREATE_LINK \"${_veldor_doc_to_app}/\${_item}\" \"\${_doc}/\${_item}\" SYMBOLIC)
  endforeach()")

# The Python package where the system's Python finds it (/usr/lib/python3/dist-packages for the
# Debian package; other prefixes need PYTHONPATH): it finds the library in PREFIX/lib/veldor.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/src/veldor
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages
  PATTERN __pycache__ EXCLUDE PATTERN *.pyc EXCLUDE)

# Neither `cmake --install` nor `cpack` builds anything: both take what the build has made.
# Without this, cpack would first build every target of the folder (the tests and benchmarks
# too) with one job, a long wait after tools/demo.sh, which builds only what is installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Builds exactly what `cmake --install` copies, for a build that does not build everything
# (tools/demo.sh): a target that gets an install rule belongs in this list too.
add_custom_target(installed_programs)
foreach(_target veldor veldor_platform veldor_program zora-sim zora-devcfg veldor_man_pages)
  if(TARGET ${_target})
    add_dependencies(installed_programs ${_target})
  endif()
endforeach()

# ---- The Debian package: `cpack -G DEB` in the build folder --------------------------------
set(CPACK_PACKAGE_NAME veldor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "programmer for ZORA16 microcontrollers through the ZORA-VELDOR adapter")
set(CPACK_PACKAGE_DESCRIPTION [=[
Programs, erases, checks, verifies and reads out ZORA16 microcontrollers
through the ZORA-VELDOR programming adapter on a serial port, in a window
or as a batch tool with exit codes and a log for production lines.

The package holds the program veldor, the programming library libveldor
with its C header, CMake package and pkg-config file, the device
descriptions (DEVICE.CFG), zora-sim, a simulated adapter with a simulated
chip on a pseudo-terminal, and zora-devcfg, a tool for DEVICE.CFG.]=])
set(VELDOR_PACKAGE_CONTACT "ZORA16 programmer maintainers <veldor@localhost>" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT ${VELDOR_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies (Qt, the C++ runtime) from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# The help opens the manual in the desktop's viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
# The Python package needs nothing but Python itself.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)
set(CPACK_GENERATOR DEB)
include(CPack)
