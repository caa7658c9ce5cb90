// The exported functions. Each catches whatever C++ could throw inside and answers
// "General error!" instead, so no exception ever crosses into the caller.
#include "veldor.h"

#include "veldor/api/library.h"

namespace {

template <typename Body>
int32_t Guarded(Body body) noexcept {
  try {
    return body(veldor::api::Library::Instance());
  } catch (...) {
    return VELDOR_E_GENERAL;
  }
}

}  // namespace

extern "C" {

VELDOR_EXPORT int32_t VELDOR_CALL InitCom(const char* port, int32_t baud) {
  return Guarded([&](veldor::api::Library& lib) { return lib.InitCom(port, baud); });
}

VELDOR_EXPORT int32_t VELDOR_CALL ReleaseCom(void) {
  return Guarded([](veldor::api::Library& lib) { return lib.ReleaseCom(); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SetNotificationWnd(struct VeldorWindow* window,
                                                     uint32_t message) {
  return Guarded([&](veldor::api::Library& lib) { return lib.SetNotificationWnd(window, message); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SetDeviceType(const char* name) {
  return Guarded([&](veldor::api::Library& lib) { return lib.SetDeviceType(name); });
}

VELDOR_EXPORT int32_t VELDOR_CALL GetDeviceCfgInfo(int32_t selector, int32_t index, void* out) {
  return Guarded([&](veldor::api::Library& lib) { return lib.GetDeviceCfgInfo(selector, index, out); });
}

VELDOR_EXPORT int32_t VELDOR_CALL InitTarget(const char* name) {
  return Guarded([&](veldor::api::Library& lib) { return lib.InitTarget(name); });
}

VELDOR_EXPORT int32_t VELDOR_CALL ReleaseTarget(void) {
  return Guarded([](veldor::api::Library& lib) { return lib.ReleaseTarget(); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SetVcc(int32_t millivolts) {
  return Guarded([&](veldor::api::Library& lib) { return lib.SetVcc(millivolts); });
}

}  // extern "C"
