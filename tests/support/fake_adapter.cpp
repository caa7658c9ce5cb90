/*
 * Plays the adapter's end of a VirtualLine, answering each unit the host writes and logging
 * command codes. A baud change takes two steps: command 0x02 stores the new rate, and the host's
 * next 0x9n control byte puts it in force, so the acknowledgement in between still travels at the
 * old rate.
 */
#include "fake_adapter.h"

namespace veldor::testing {
namespace {

std::uint32_t RateOfCode(std::uint8_t code) {
  static constexpr std::uint32_t kRates[] = {9600, 19200, 38400, 56000, 115200};
  return code < 5 ? kRates[code] : 9600;
}

}  // namespace

void FakeAdapter::Receive(VirtualLine& line, const HostUnit& unit) {
  if (silent) return;
  if (unit.baud != rate_) {
    line.Answer({0xFF});
    return;
  }
  const std::uint8_t first = unit.bytes[0];
  if (!unit.is_frame()) {
    const std::uint8_t n = first & 0x0F;
    switch (first & 0xF0) {
      case 0xC0:
        ++syncs_;
        // The answer carries the next sequence number modulo 16: 0xC0 gets 0x41, 0xCF gets 0x40.
        line.Answer({static_cast<std::uint8_t>(0x40 | ((n + 1) & 0x0F))});
        break;
      case 0x90:
        if (pending_rate_ != 0) {
          rate_ = pending_rate_;
          pending_rate_ = 0;
        }
        break;
      default:
        break;
    }
    return;
  }
  const std::uint8_t seq = first & 0x0F;
  const std::uint8_t code = unit.bytes[1];
  commands_.push_back(code);
  const std::uint8_t answer = static_cast<std::uint8_t>((seq + 1) & 0x0F);
  if (code == 0x01) {
    std::vector<std::uint8_t> data(name.begin(), name.end());
    data.resize(16, 0);
    line.Answer(VirtualLine::ReplyFrame(answer, data));
    return;
  }
  if (code == 0x02) pending_rate_ = RateOfCode(unit.bytes[4]);
  line.Answer({static_cast<std::uint8_t>(0x90 | answer)});
}

}  // namespace veldor::testing
