// The target-level steps that the erase and program operations and the fuse are built from, in
// four families: flash through JTAG (every flash erase, and writing with PMODE 0), flash
// written by a routine in target RAM (PMODE 1 and 2), EPROM and OTP, and the security fuse.
//
// Steps answer true or false with a recorded result code, as the connection steps do; every
// link failure records -2 unless another code is named. ProgramBlockVerified answers a
// BlockVerdict and leaves what to make of it to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "veldor/target/target_control.h"

namespace veldor::target {

// Guard words of the fuse command: the adapter blows the fuse only when all three are right,
// so a damaged or stray frame can never do it.
inline constexpr std::array<std::uint16_t, 3> kFuseGuardWords = {0x5AF0, 0xA50F, 0x0FF0};

constexpr std::size_t kRamSaveWords = 64;
constexpr std::size_t kMaxVerifiedBlockWords = 25;

// What the routine in target RAM made of one block.
struct BlockVerdict {
  enum class Outcome : std::uint8_t {
    kVerified,   // every word programmed and equal to its copy in RAM
    kDiffers,    // first_difference is the address of the first word that is not
    kLinkFailed,
    kNoAnswer,   // the routine neither finished nor reported a difference within 256 polls
    kRefused,    // more than kMaxVerifiedBlockWords words: nothing was sent
  };
  Outcome outcome = Outcome::kLinkFailed;
  std::uint16_t first_difference = 0;
};

class MemorySteps {
 public:
  MemorySteps(ConnectionState& state, TargetControl& control);

  // Flash through JTAG.
  bool PrepareFlashJtag();
  bool MassErase(bool information);
  bool EraseSegment(std::uint16_t address, bool information);
  bool EndErase();
  bool LoadFlashMacro(bool information);
  bool BeginFlashWrite(bool information);
  bool EndFlashWrite();

  // Flash with the routine in target RAM.
  bool LoadFunclet(bool information);
  BlockVerdict ProgramBlockVerified(std::uint8_t code, std::uint16_t address,
                                    std::span<const std::uint16_t> words);
  bool RestoreRam();

  // EPROM and OTP.
  bool ApplyVpp(int millivolts);
  bool BeginOtpWrite();
  bool EndOtpWrite();

  bool BlowFuseSequence();

  // The flash timing divider that LoadFunclet computes from the CPU's count.
  static std::uint16_t FlashDivider(std::uint32_t count);

 private:
  // One list; false on a link failure.
  template <std::size_t N>
  bool Send(const jtag::List<N>& list);
  bool Fail(int code = -2);

  ConnectionState& state_;
  TargetControl& control_;
  link::TargetCommands& commands_;
  link::FrameProtocol& protocol_;
  std::array<std::uint16_t, kRamSaveWords> ram_save_{};
  bool k3_ = false;  // the device number's low four bits are 3: its OTP wants the long pulse
};

}  // namespace veldor::target
