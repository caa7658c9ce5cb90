# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (the posix-threads compilers), running
# the built programs under Wine: tools/build-windows.sh and tools/run-tests.sh configure with
#   cmake -S . -B build/windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELDOR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
