# The Windows build: the same sources cross-compiled with MinGW-w64 (cmake/toolchains), one
# build folder per architecture, tested under Wine. Included from the top-level CMakeLists.txt
# instead of the Linux build's folders.
#
#   cmake -S . -B build/windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
#   cmake --build build/windows-i686 -j6        # app/VELDOR.EXE, VELDOR.DLL, DEVICE.CFG, tests/*.exe
#   ctest --test-dir build/windows-i686         # runs them under Wine (tools/wine-run.sh sets up)
#
# What it builds:
#   - platform/: veldor_platform as a static library (the Win32 backends, platform/src/*_win32.cpp),
#     linked into each deliverable without exporting anything;
#   - text/: the text rules that the library and the program share, a static library;
#   - library/: VELDOR.DLL (target `veldor`), its import library libveldor.dll.a for programs
#     that link it, exactly the 24 exports under their plain names, and its VERSIONINFO resource;
#   - frontend/ and frontend/win32/: VELDOR.EXE (target `veldor_exe`), the program's logic of
#     frontend/ with its Windows face, and its resources (dialogs, strings, icon, manifest),
#     written at build time from the template data of frontend/res;
#   - tests/windows/: the unit tests that need no POSIX system, and the Windows tests, run
#     under Wine by ctest (VELDOR_BUILD_TESTS, on by default).
# The simulator, the tools, the benchmarks and the pseudo-terminal tests stay Linux programs.
#
# The Windows front end (frontend/win32, added below beside the library): its targets link
# `veldor::veldor` (the DLL through its import library) and `veldor::platform` (the static
# platform layer), and veldor_version_record(<target> ...) gives an .exe its VERSIONINFO too.
# Everything lands in ${CMAKE_BINARY_DIR}/app, beside VELDOR.DLL and DEVICE.CFG.

enable_language(RC)
find_package(Threads REQUIRED)

# The C and C++ runtimes, libgcc and winpthreads go into every file, so that the DLL and the
# programs need only the system's own DLLs beside them.
add_link_options(-static)

add_subdirectory(platform)
add_subdirectory(text)
add_subdirectory(library)
# VELDOR.EXE: the program's logic from frontend/ (without its Qt faces) and its Windows face.
add_subdirectory(frontend)
add_subdirectory(frontend/win32)

if(VELDOR_BUILD_TESTS)
  enable_testing()
  # The toolchain runs programs with plain wine; the tests go through tools/wine-run.sh, which
  # keeps them in the project's own Wine prefix with one wine server running between them.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-run.sh)
  add_subdirectory(tests/windows)
endif()
