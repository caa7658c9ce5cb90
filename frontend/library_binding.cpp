// The one place where the program names libveldor's exports: the dynamic linker binds them
// through the import table, and a missing or mistyped export fails the build here.
#include "library_binding.h"

namespace veldor::frontend {

const LibraryCalls& VeldorLibrary() {
  static constexpr LibraryCalls kCalls{
      &::InitCom,          &::ReleaseCom, &::SetNotificationWnd, &::SetDeviceType,
      &::GetDeviceCfgInfo, &::InitTarget, &::ReleaseTarget,      &::SetVcc,
      &::ReadOutFile,      &::VerifyFile, &::VerifyFileRange,    &::EraseCheck,
      &::EraseCheckFile,   &::Erase,      &::EraseFile,          &::ProgramFile,
      &::BlowFuse,         &::Reset,      &::SendSSP_Command,
  };
  return kCalls;
}

}  // namespace veldor::frontend
