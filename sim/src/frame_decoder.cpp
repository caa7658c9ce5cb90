/*
 * Cuts a timed byte stream into frames. Push takes one byte, moves the phase along and tells the
 * caller what that byte meant. Expire must be called as time passes, since silence is the only way
 * out of a skipped or unfinished frame apart from Reset. The checksum is collected but not
 * verified here.
 */
#include "zora/sim/frame_decoder.h"

namespace zora::sim {

void FrameDecoder::Take(std::uint8_t byte) {
  // The phases bound a frame to kMaxFrameSize; the check keeps a broken invariant harmless.
  if (size_ < buffer_.size()) buffer_[size_++] = byte;
}

FrameDecoder::Output FrameDecoder::Push(std::uint8_t byte, std::uint64_t end_us) {
  last_end_us_ = end_us;
  switch (phase_) {
    case Phase::kIdle:
      if (TypeOf(byte) != kFrameStart) return Output::kControl;
      size_ = 0;
      Take(byte);
      phase_ = Phase::kCode;
      return Output::kFrameStarted;
    case Phase::kCode:
      Take(byte);
      phase_ = Phase::kLength;
      return Output::kNone;
    case Phase::kLength:
      Take(byte);
      phase_ = Phase::kLengthCopy;
      return Output::kNone;
    case Phase::kLengthCopy: {
      Take(byte);
      // Index 2 is the first length byte, after the start byte and the code.
      const std::size_t length = buffer_[2];
      if (byte != length || length > kMaxFrameData) {
        phase_ = Phase::kSkip;
        return Output::kBadLength;
      }
      // Counting the checksum too keeps remaining_ above zero even for a frame without data.
      remaining_ = length + kChecksumSize;
      phase_ = Phase::kBody;
      return Output::kNone;
    }
    case Phase::kBody:
      Take(byte);
      if (--remaining_ == 0) {
        // size_ and the buffer stay untouched, so the finished frame remains available until the
        // next start byte.
        phase_ = Phase::kIdle;
        return Output::kFrame;
      }
      return Output::kNone;
    case Phase::kSkip:
      // Skipped bytes still move last_end_us_, so the skip lasts until the line falls silent.
      return Output::kNone;
  }
  return Output::kNone;
}

FrameDecoder::Expiry FrameDecoder::Expire(std::uint64_t now_us) {
  const auto deadline = SilenceDeadline();
  if (!deadline || now_us < *deadline) return Expiry::kNone;
  const bool skipping = phase_ == Phase::kSkip;
  Reset();
  return skipping ? Expiry::kSkipEnded : Expiry::kIncomplete;
}

std::optional<std::uint64_t> FrameDecoder::SilenceDeadline() const {
  if (phase_ == Phase::kIdle) return std::nullopt;
  return last_end_us_ + kFrameSilenceUs;
}

void FrameDecoder::Reset() {
  phase_ = Phase::kIdle;
  size_ = 0;
  remaining_ = 0;
}

}  // namespace zora::sim
