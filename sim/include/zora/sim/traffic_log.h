// A record of what crossed the line and what the adapter made of it.
//
// Two lists: every byte with its direction and times, and the decoded events (frames executed,
// control bytes answered, faults). Tests read them to check exact bytes; `--log FILE` writes the
// same as text lines through a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zora::sim {

enum class Direction : std::uint8_t { kHostToAdapter, kAdapterToHost };

struct ByteRecord {
  Direction direction = Direction::kHostToAdapter;
  std::uint8_t value = 0;  // as the sender put it on the line
  std::uint8_t seen = 0;   // as the receiver got it (0xFF while the rates disagree)
  std::uint64_t sim_us = 0;
  std::int64_t real_us = 0;
};

enum class EventKind : std::uint8_t {
  kSyncAnswered,       // seq: the number in the request
  kFrameExecuted,      // seq, code, data; detail32: its chip time in µs (CommandContext)
  kFrameRefused,       // seq, code, data; answered with the error byte
  kDuplicateReplayed,  // seq, code: the stored answer went out again
  kFrameDamaged,       // bytes as received; a repeat request follows (at once or after silence)
  kFrameIgnored,       // seq, code: arrived while the adapter was busy with another frame
  kStatusAnswered,     // byte: the request, detail: the answer
  kRepeatAnswered,     // byte: the host's repeat request, detail: first byte of what went out
  kRepeatRequested,    // byte: the repeat request the adapter sent
  kHostAcknowledge,    // byte: the host's acknowledgement
  kRateChanged,        // detail32: the new rate
  kAnswerReleased,     // seq: a withheld answer (busy fault or slow command) went out
  kFault,              // text: which fault, frame number in detail32
  kStrayByte,          // byte: ignored outside a frame
};

struct Event {
  EventKind kind = EventKind::kStrayByte;
  std::uint64_t sim_us = 0;
  std::int64_t real_us = 0;
  std::uint8_t seq = 0;
  std::uint8_t code = 0;
  std::uint8_t byte = 0;
  std::uint8_t detail = 0;
  std::uint32_t detail32 = 0;
  std::vector<std::uint8_t> data;
  std::string text;
};

std::string_view EventKindName(EventKind kind);
std::string FormatByte(const ByteRecord& record);
std::string FormatEvent(const Event& event);

class TrafficLog {
 public:
  // Sinks receive every record as one text line (without newline).
  using Sink = std::function<void(const std::string&)>;

  // At most `capacity` records of each list are kept in memory (the oldest go first), so a long
  // run does not grow without bound; the sink still sees everything.
  explicit TrafficLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  void AddByte(const ByteRecord& record);
  void AddEvent(Event event);
  void Clear();

  std::vector<ByteRecord> Bytes() const { return {bytes_.begin(), bytes_.end()}; }
  std::vector<Event> Events() const { return {events_.begin(), events_.end()}; }

  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

 private:
  std::size_t capacity_;
  std::deque<ByteRecord> bytes_;
  std::deque<Event> events_;
  Sink sink_;
};

}  // namespace zora::sim
