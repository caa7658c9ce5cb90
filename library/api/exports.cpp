// The exported functions. Each catches whatever C++ could throw inside and answers
// "General error!" instead, so no exception ever crosses into the caller.
#include "veldor.h"

#include "veldor/api/library.h"
#include "veldor/api/operations.h"
#include "veldor/api/programming.h"

namespace {

// An exception ends the export as every other failure of an operation does: "General error!" is
// recorded, which drops the target's connection (the operation stopped half-way, so the caller
// connects again before the next one), and then taken as the export's result.
template <typename Body>
int32_t Guarded(Body body) noexcept {
  // Declared outside the try block so that the handler can tell a failure to obtain the library
  // from one inside the operation.
  veldor::api::Library* lib = nullptr;
  try {
    lib = &veldor::api::Library::Instance();
    return body(*lib);
  } catch (...) {
    // Instance() itself threw, so there is no object to record the error in and the code is
    // returned directly.
    if (lib == nullptr) return VELDOR_E_GENERAL;
    // The order matters: TakeResult hands back what SetResult has just recorded. The function is
    // noexcept, so an exception leaving this handler would end the process through std::terminate.
    lib->SetResult(VELDOR_E_GENERAL);
    return lib->TakeResult();
  }
}

}  // namespace

extern "C" {

VELDOR_EXPORT int32_t VELDOR_CALL InitCom(const char* port, int32_t baud) {
  // Capturing by reference is sound here and in the exports below: Guarded runs the body before it
  // returns, while the parameters are still alive.
  return Guarded([&](veldor::api::Library& lib) { return lib.InitCom(port, baud); });
}

VELDOR_EXPORT int32_t VELDOR_CALL ReleaseCom(void) {
  return Guarded([](veldor::api::Library& lib) { return lib.ReleaseCom(); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SetNotificationWnd(VeldorNotifyWindow window,
                                                     uint32_t message) {
  // On Windows the caller's HWND is the platform layer's window handle.
  const auto handle = reinterpret_cast<VeldorWindowHandle>(window);
  // The handle is converted before Guarded is entered, which is harmless because a
  // reinterpret_cast cannot throw.
  return Guarded([&](veldor::api::Library& lib) { return lib.SetNotificationWnd(handle, message); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SetDeviceType(const char* name) {
  // The name must match an entry of the configuration that this call reloads. On success the
  // device's voltage limits are in place for later calls.
  return Guarded([&](veldor::api::Library& lib) { return lib.SetDeviceType(name); });
}

VELDOR_EXPORT int32_t VELDOR_CALL GetDeviceCfgInfo(int32_t selector, int32_t index, void* out) {
  // The meaning of the result depends on the selector: a device, area or range count, a voltage or
  // mode, or a status code. A failed VELDOR_CFG_LOAD gives 0, not an error code.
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

VELDOR_EXPORT int32_t VELDOR_CALL Reset(int32_t options) {
  // The options are bits. The JTAG and pin resets exclude each other and together give
  // VELDOR_E_ARGUMENT. The release bit may accompany either or stand alone, and is acted on after
  // the reset has succeeded.
  return Guarded([&](veldor::api::Library& lib) { return lib.Reset(options); });
}

VELDOR_EXPORT int32_t VELDOR_CALL AccessSFR(int32_t address, void* value, int32_t direction) {
  // The address decides how much of value is used: one byte below 0x100, two bytes from 0x100 to
  // 0x1FF. Direction 1 writes and 0 reads. So 0x101 is refused as odd with VELDOR_E_ARGUMENT, and
  // 0x200 with VELDOR_E_RANGE.
  return Guarded([&](veldor::api::Library& lib) { return lib.AccessSFR(address, value, direction); });
}

VELDOR_EXPORT int32_t VELDOR_CALL SendSSP_Command(int32_t command, int32_t length,
                                                  const uint8_t* data, int32_t capacity,
                                                  uint8_t* reply) {
  return Guarded([&](veldor::api::Library& lib) {
    // On success the result is the number of reply bytes copied, not a status: a 10-byte reply
    // with a capacity of 4 copies 4 and returns 4. A null reply pointer or a capacity of 0 or less
    // discards the answer and returns 0.
    return lib.SendSSP_Command(command, length, data, capacity, reply);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL BlowFuse(void) {
  return Guarded([](veldor::api::Library& lib) { return lib.BlowFuse(); });
}

VELDOR_EXPORT int32_t VELDOR_CALL ReadOutFile(int32_t start, int32_t length, const char* file,
                                              int32_t format) {
  return Guarded([&](veldor::api::Library& lib) {
    // The qualified name selects the operation in veldor::api, which takes the library as its
    // first argument; the export has the same name in the global namespace. The memory operations
    // below are called the same way, whereas the connection and device calls above are members of
    // Library.
    return veldor::api::ReadOutFile(lib, start, length, file, format);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL ReadOutData(int32_t start, int32_t length, uint8_t* buffer) {
  return Guarded([&](veldor::api::Library& lib) {
    return veldor::api::ReadOutData(lib, start, length, buffer);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL VerifyData(int32_t start, int32_t length, const uint8_t* data) {
  return Guarded([&](veldor::api::Library& lib) {
    return veldor::api::VerifyData(lib, start, length, data);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL VerifyFile(const char* file, int32_t type) {
  return Guarded([&](veldor::api::Library& lib) { return veldor::api::VerifyFile(lib, file, type); });
}

VELDOR_EXPORT int32_t VELDOR_CALL VerifyFileRange(const char* file, int32_t type, int32_t start,
                                                  int32_t length) {
  return Guarded([&](veldor::api::Library& lib) {
    return veldor::api::VerifyFileRange(lib, file, type, start, length);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL EraseCheck(int32_t start, int32_t length) {
  // Start and length both 0 check all memory except RAM. Otherwise both must be even, and a length
  // of 0 with a nonzero start gives VELDOR_E_RANGE.
  return Guarded([&](veldor::api::Library& lib) { return veldor::api::EraseCheck(lib, start, length); });
}

VELDOR_EXPORT int32_t VELDOR_CALL EraseCheckFile(const char* file, int32_t type) {
  // The file supplies the addresses to check; its contents are not compared. A null or empty name
  // gives VELDOR_E_ARGUMENT.
  return Guarded([&](veldor::api::Library& lib) { return veldor::api::EraseCheckFile(lib, file, type); });
}

VELDOR_EXPORT int32_t VELDOR_CALL PatternCheck(int32_t start, int32_t length, int32_t pattern) {
  return Guarded([&](veldor::api::Library& lib) {
    // Runs the same check as EraseCheck, with the caller's pattern in place of the erased value
    // and the same rules for start and length.
    return veldor::api::PatternCheck(lib, start, length, pattern);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL Erase(int32_t start, int32_t length, int32_t flags) {
  // Start and length both 0 erase main and information flash. For a smaller range, whole segments
  // are erased and the words outside it are read beforehand and written back.
  return Guarded([&](veldor::api::Library& lib) { return veldor::api::Erase(lib, start, length, flags); });
}

VELDOR_EXPORT int32_t VELDOR_CALL EraseFile(const char* file, int32_t type, int32_t flags,
                                            const char* project_file) {
  return Guarded([&](veldor::api::Library& lib) {
    // The project file is applied before the image file is read, and a failure in either returns
    // before any segment is erased.
    return veldor::api::EraseFile(lib, file, type, flags, project_file);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL ProgramFile(const char* file, int32_t type, int32_t flags,
                                              const char* project_file) {
  return Guarded([&](veldor::api::Library& lib) {
    return veldor::api::ProgramFile(lib, file, type, flags, project_file);
  });
}

VELDOR_EXPORT int32_t VELDOR_CALL ProgramData(int32_t start, int32_t length, const uint8_t* data) {
  return Guarded([&](veldor::api::Library& lib) {
    return veldor::api::ProgramData(lib, start, length, data);
  });
}

}  // extern "C"
