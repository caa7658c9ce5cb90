#pragma once

// The platform layer is a shared library on Linux, whose marked classes and functions are its
// interface. On Windows it is a static library linked into each deliverable, and nothing of it
// may leave them: VELDOR.DLL exports exactly its own functions.
#if defined(VELDOR_PLATFORM_STATIC)
#define VELDOR_PLATFORM_API
#elif defined(_WIN32)
#if defined(VELDOR_PLATFORM_BUILD)
#define VELDOR_PLATFORM_API __declspec(dllexport)
#else
#define VELDOR_PLATFORM_API __declspec(dllimport)
#endif
#else
#define VELDOR_PLATFORM_API __attribute__((visibility("default")))
#endif
