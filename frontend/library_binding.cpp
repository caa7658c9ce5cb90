// The one place where the program names libveldor's exports: the dynamic linker binds them
// through the import table, and a missing or mistyped export fails the build here.
#include "library_binding.h"

namespace veldor::frontend {
namespace {

// The program names its windows with the platform layer's handles; the library's header names
// the notification window as the system does (an HWND on Windows), which on Windows is what a
// platform handle is.
int32_t VELDOR_CALL SetNotificationWindow(VeldorWindow* window, uint32_t message) {
  return ::SetNotificationWnd(reinterpret_cast<VeldorNotifyWindow>(window), message);
}

}  // namespace

const LibraryCalls& VeldorLibrary() {
  static constexpr LibraryCalls kCalls{
      &::InitCom,          &::ReleaseCom, &SetNotificationWindow,  &::SetDeviceType,
      &::GetDeviceCfgInfo, &::InitTarget, &::ReleaseTarget,      &::SetVcc,
      &::ReadOutFile,      &::VerifyFile, &::VerifyFileRange,    &::EraseCheck,
      &::EraseCheckFile,   &::Erase,      &::EraseFile,          &::ProgramFile,
      &::BlowFuse,         &::Reset,      &::SendSSP_Command,
  };
  return kCalls;
}

}  // namespace veldor::frontend
