# What both MinGW-w64 toolchain files share; they set VELDOR_MINGW_TRIPLE first.
#
# The posix variants of the compilers: std::thread and std::mutex need them (the win32 variants
# have no C++11 threads). The C++ runtime, libgcc and winpthreads are linked statically into every
# program and DLL (see the top-level CMakeLists.txt), so the built files need nothing beside them
# but the system's own DLLs.
set(CMAKE_C_COMPILER ${VELDOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELDOR_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${VELDOR_MINGW_TRIPLE}-dlltool)
set(CMAKE_AR ${VELDOR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELDOR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VELDOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and add_test run the built programs through Wine. One wine starts
# both kinds: a 32-bit program goes to the 32-bit loader by itself.
find_program(VELDOR_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDOR_WINE})
