#include "veldor/link/reply_sizes.h"

#include <algorithm>

#include "veldor/link/frame_protocol.h"
#include "veldor/link/target_commands.h"

namespace veldor::link {
namespace {

constexpr std::size_t kAdapterNameBytes = kAdapterNameLength;  // the words after it are unused
constexpr std::size_t kTargetCheckBytes = 6;   // answers, JTAG version, JTAG identification
constexpr std::size_t kResetAnswerBytes = 2;   // the address seen, or the blown-fuse answer
constexpr std::size_t kCompareBytes = 4;       // differs, first differing address
constexpr std::size_t kJtagRecordBytes = 4;    // each record brings back one 16-bit word

// The count field of a read request: the word after the address.
std::size_t CountField(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return 0;
  return static_cast<std::size_t>(data[2] | (data[3] << 8));
}

}  // namespace

std::size_t RequiredReplyBytes(std::uint8_t code, std::span<const std::uint8_t> data) {
  switch (code) {
    case command::kIdentify:
      return kAdapterNameBytes;
    case command::kJtagOn:
      return kTargetCheckBytes;
    case command::kResetTarget:
      return kResetAnswerBytes;
    case command::kCompare:
      return kCompareBytes;
    case command::kJtag:
      return data.size() / kJtagRecordBytes * 2;
    case command::kReadWords:
    case command::kReadWordsQuick:
      // The first frame of a longer read brings as much as one frame holds.
      return std::min(2 * CountField(data), kMaxFrameData);
    case command::kReadBytes:
    case command::kReadAdapter:
      return std::min(CountField(data), kMaxFrameData);
    case command::kReadMacro:
      // The count is the low byte of its word.
      return data.size() < 3 ? 0 : std::min<std::size_t>(2u * data[2], kMaxFrameData);
    default:
      return 0;
  }
}

}  // namespace veldor::link
