// The adapter's receiver: splits the host's byte stream into command frames and single control
// bytes. A small state machine; Push is its transition function.
//
//   Idle --0x8n--> Code --> Length --> LengthCopy
//   LengthCopy --(L equal, L <= 58)--> Body --(L + 2 bytes)--> Idle
//   LengthCopy --(lengths differ or L > 58)--> Skip --(silence)--> Idle
//   any phase but Idle --50 ms of silence--> Idle (frame incomplete)
//
// With damaged length bytes the end of the frame is unknown, so the rest is skipped until the
// host falls silent; only then can an answer be sure not to cut into the frame's remaining bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zora/sim/protocol.h"

namespace zora::sim {

// A frame that stops arriving for this long is given up.
inline constexpr std::uint64_t kFrameSilenceUs = 50'000;

class FrameDecoder {
 public:
  enum class Phase : std::uint8_t { kIdle, kCode, kLength, kLengthCopy, kBody, kSkip };

  enum class Output : std::uint8_t {
    kNone,          // byte taken into the frame
    kControl,       // a byte outside any frame
    kFrameStarted,  // a frame header byte
    kFrame,         // the frame is complete: Frame() holds it (checksum not checked here)
    kBadLength,     // length bytes differ or exceed 58: the frame is skipped
  };

  enum class Expiry : std::uint8_t { kNone, kIncomplete, kSkipEnded };

  // One byte whose last bit arrived at `end_us`.
  Output Push(std::uint8_t byte, std::uint64_t end_us);
  // Ends a frame that has been silent for kFrameSilenceUs at `now_us`.
  Expiry Expire(std::uint64_t now_us);
  // When Expire will act, if a frame is open.
  std::optional<std::uint64_t> SilenceDeadline() const;

  std::span<const std::uint8_t> Frame() const { return {buffer_.data(), size_}; }
  Phase GetPhase() const { return phase_; }
  void Reset();

 private:
  void Take(std::uint8_t byte);

  Phase phase_ = Phase::kIdle;
  std::array<std::uint8_t, kMaxFrameSize> buffer_{};
  std::size_t size_ = 0;
  std::size_t remaining_ = 0;
  std::uint64_t last_end_us_ = 0;
};

}  // namespace zora::sim
