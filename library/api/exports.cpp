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

}  // extern "C"
