// The library's exports that the program calls, as one table of function pointers. The program
// binds it to libveldor's exports in one place (library_binding.cpp); tests bind it to a fake,
// so that every runner is tested without an adapter.
#pragma once

#include <cstdint>

#include "veldor.h"

namespace veldor::frontend {

struct LibraryCalls {
  int32_t(VELDOR_CALL* InitCom)(const char* port, int32_t baud);
  int32_t(VELDOR_CALL* ReleaseCom)();
  int32_t(VELDOR_CALL* SetNotificationWnd)(VeldorWindow* window, uint32_t message);
  int32_t(VELDOR_CALL* SetDeviceType)(const char* name);
  int32_t(VELDOR_CALL* GetDeviceCfgInfo)(int32_t selector, int32_t index, void* out);
  int32_t(VELDOR_CALL* InitTarget)(const char* name);
  int32_t(VELDOR_CALL* ReleaseTarget)();
  int32_t(VELDOR_CALL* SetVcc)(int32_t millivolts);
  int32_t(VELDOR_CALL* ReadOutFile)(int32_t start, int32_t length, const char* file,
                                    int32_t format);
  int32_t(VELDOR_CALL* VerifyFile)(const char* file, int32_t type);
  int32_t(VELDOR_CALL* VerifyFileRange)(const char* file, int32_t type, int32_t start,
                                        int32_t length);
  int32_t(VELDOR_CALL* EraseCheck)(int32_t start, int32_t length);
  int32_t(VELDOR_CALL* EraseCheckFile)(const char* file, int32_t type);
  int32_t(VELDOR_CALL* Erase)(int32_t start, int32_t length, int32_t flags);
  int32_t(VELDOR_CALL* EraseFile)(const char* file, int32_t type, int32_t flags,
                                  const char* project_file);
  int32_t(VELDOR_CALL* ProgramFile)(const char* file, int32_t type, int32_t flags,
                                    const char* project_file);
  int32_t(VELDOR_CALL* BlowFuse)();
  int32_t(VELDOR_CALL* Reset)(int32_t options);
  int32_t(VELDOR_CALL* SendSSP_Command)(int32_t command, int32_t length, const uint8_t* data,
                                        int32_t capacity, uint8_t* reply);
};

}  // namespace veldor::frontend
