// Reset, register access, raw adapter commands and the fuse.
#include <algorithm>
#include <cstring>

#include "veldor.h"
#include "veldor/api/library.h"

namespace veldor::api {
namespace {

namespace cmd = link::command;
using target::ResetMode;
using target::ResetOutcome;
constexpr int kRegisterSpaceEnd = 0x200;
constexpr int kWordRegisters = 0x100;  // from here on registers are 16 bits wide

}  // namespace

int Library::Reset(int options) {
  BeginProgress(0, 1);
  if (!state_.adapter_attached) return VELDOR_E_ADAPTER_NOT_CONNECTED;
  if ((options & (VELDOR_RESET_JTAG | VELDOR_RESET_PIN)) == (VELDOR_RESET_JTAG | VELDOR_RESET_PIN)) {
    return VELDOR_E_ARGUMENT;
  }
  // A failed reset drops the target connection like any other failure.
  if ((options & VELDOR_RESET_JTAG) != 0) {
    const ResetOutcome r = target_.ResetTarget(ResetMode::kPuc);
    if (r != ResetOutcome::kOk) {
      SetResult(r == ResetOutcome::kFuseBlown      ? VELDOR_E_FUSE_BLOWN
                : r == ResetOutcome::kNoResetVector ? VELDOR_E_PUC_FAILED
                                                    : VELDOR_E_COMMUNICATION);
      return TakeResult();
    }
  } else if ((options & VELDOR_RESET_PIN) != 0) {
    if (target_.ResetTarget(ResetMode::kPin) != ResetOutcome::kOk) {
      SetResult(VELDOR_E_COMMUNICATION);
      return TakeResult();
    }
  }
  if ((options & VELDOR_RESET_RELEASE) != 0) {
    if (target_.Send(target::jtag::kReleaseCpu) != link::LinkStatus::kOk ||
        protocol_.SendCommand(cmd::kJtagOff) != link::LinkStatus::kOk) {
      SetResult(VELDOR_E_COMMUNICATION);
      return TakeResult();
    }
  }
  return VELDOR_OK;
}

int Library::AccessSFR(int address, void* value, int direction) {
  if (address < 0 || address >= kRegisterSpaceEnd) return VELDOR_E_RANGE;
  if (address > kWordRegisters && address % 2 != 0) return VELDOR_E_ARGUMENT;
  if ((direction != 0 && direction != 1) || value == nullptr) return VELDOR_E_ARGUMENT;
  if (!target_.HoldWatchdog()) return TakeResult();

  const auto at = static_cast<std::uint16_t>(address);
  link::LinkStatus status;
  if (address >= kWordRegisters) {
    std::uint16_t word = 0;
    if (direction == 1) {
      std::memcpy(&word, value, sizeof word);
      status = commands_.WriteWords(cmd::kWriteWords, at, 1, &word);
    } else {
      status = commands_.ReadWords(cmd::kReadWords, at, 1, &word);
      if (status == link::LinkStatus::kOk) std::memcpy(value, &word, sizeof word);
    }
  } else {
    auto* byte = static_cast<std::uint8_t*>(value);
    status = direction == 1 ? commands_.WriteBytes(cmd::kWriteBytes, at, 1, byte)
                            : commands_.ReadBytes(cmd::kReadBytes, at, 1, byte);
  }
  if (status != link::LinkStatus::kOk) {
    SetResult(VELDOR_E_COMMUNICATION);
    return TakeResult();
  }
  return VELDOR_OK;
}

int Library::SendSSP_Command(int command, int length, const std::uint8_t* data, int capacity,
                             std::uint8_t* reply) {
  BeginProgress(0, 1);
  if (command < 0 || command > 0xFF) return VELDOR_E_ARGUMENT;
  // One frame carries at most 58 data bytes: more would run past the frame buffer.
  if (length < 0 || static_cast<std::size_t>(length) > link::kMaxFrameData ||
      (length > 0 && data == nullptr)) {
    return VELDOR_E_ARGUMENT;
  }
  if (!state_.adapter_attached) return VELDOR_E_ADAPTER_NOT_CONNECTED;
  // A raw command's failure is the caller's to judge: the connection flags stay as they are.
  // Its answer is taken as it comes, whatever the code's own readers would want of it.
  if (protocol_.TransferFrame(static_cast<std::uint8_t>(command), data,
                              static_cast<std::size_t>(length)) != link::LinkStatus::kOk) {
    return VELDOR_E_COMMUNICATION;
  }
  const auto reply_data = protocol_.ReplyData();
  const std::size_t room = reply != nullptr && capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  const std::size_t n = std::min(reply_data.size(), room);
  if (n > 0) std::memcpy(reply, reply_data.data(), n);
  return static_cast<int>(n);
}

int Library::BlowFuse() {
  BeginProgress(0, 1);
  return memory_steps_.BlowFuseSequence() ? VELDOR_OK : TakeResult();
}

}  // namespace veldor::api
