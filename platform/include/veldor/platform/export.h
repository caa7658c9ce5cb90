#pragma once

#if defined(_WIN32)
#if defined(VELDOR_PLATFORM_BUILD)
#define VELDOR_PLATFORM_API __declspec(dllexport)
#else
#define VELDOR_PLATFORM_API __declspec(dllimport)
#endif
#else
#define VELDOR_PLATFORM_API __attribute__((visibility("default")))
#endif
