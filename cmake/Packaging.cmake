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
