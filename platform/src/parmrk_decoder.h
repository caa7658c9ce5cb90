// Decoding of the input marks a POSIX terminal makes when PARMRK is set (and IGNPAR clear):
//
//   0xFF 0xFF     the data byte 0xFF
//   0xFF 0x00 X   byte X received with a parity or framing error (X = 0x00 for a break)
//   any other     itself
//
// The link wants a byte received with an error delivered as 0xFF, so that the frame checks
// reject it, and every other byte as it came. The marks can be split across two reads, so the
// decoder keeps the state of an unfinished mark between calls.
#pragma once

#include <array>
#include <cstdint>

namespace veldor::platform {

class ParmrkDecoder {
 public:
  static constexpr std::uint8_t kMark = 0xFF;
  static constexpr std::uint8_t kErrorFlag = 0x00;
  // What a byte received with a parity or framing error becomes.
  static constexpr std::uint8_t kErrorByte = 0xFF;

  enum class State : std::uint8_t {
    kData,    // between marks
    kMarked,  // after 0xFF: either a doubled 0xFF or an error mark follows
    kError,   // after 0xFF 0x00: the next byte is the one received with an error
  };

  // At most two bytes come out of one byte in.
  struct Output {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 2> bytes{};
  };

  struct Step {
    State next;
    Output out;
  };

  static constexpr Step Transition(State state, std::uint8_t in) {
    switch (state) {
      case State::kData:
        if (in == kMark) return {State::kMarked, {}};
        return {State::kData, {1, {in, 0}}};
      case State::kMarked:
        if (in == kMark) return {State::kData, {1, {kMark, 0}}};
        if (in == kErrorFlag) return {State::kError, {}};
        // Not a mark the driver makes; if PARMRK was switched off behind our back the 0xFF was
        // plain data, so nothing is lost.
        return {State::kData, {2, {kMark, in}}};
      case State::kError:
        return {State::kData, {1, {kErrorByte, 0}}};
    }
    return {State::kData, {}};
  }

  Output Feed(std::uint8_t in) {
    const Step step = Transition(state_, in);
    state_ = step.next;
    return step.out;
  }

  State state() const { return state_; }
  // True while an unfinished mark waits for its remaining bytes.
  bool Pending() const { return state_ != State::kData; }
  void Reset() { state_ = State::kData; }

 private:
  State state_ = State::kData;
};

}  // namespace veldor::platform
