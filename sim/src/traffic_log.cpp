/*
 * Turns the bytes and events of the simulated line into text lines and keeps the latest ones in
 * memory. AddByte and AddEvent first hand the formatted line to the sink, if one is set, then
 * store the record in a queue bounded by capacity_. The lines share a prefix of simulated and real
 * microseconds from Times, so the two kinds can be read as one log.
 */
#include "zora/sim/traffic_log.h"

#include <cstdio>

namespace zora::sim {

std::string_view EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kSyncAnswered:
      return "sync";
    case EventKind::kFrameExecuted:
      return "executed";
    case EventKind::kFrameRefused:
      return "refused";
    case EventKind::kDuplicateReplayed:
      return "duplicate";
    case EventKind::kFrameDamaged:
      return "damaged";
    case EventKind::kFrameIgnored:
      return "ignored-busy";
    case EventKind::kStatusAnswered:
      return "status";
    case EventKind::kRepeatAnswered:
      return "repeat";
    case EventKind::kRepeatRequested:
      return "repeat-request";
    case EventKind::kHostAcknowledge:
      return "host-ack";
    case EventKind::kRateChanged:
      return "rate";
    case EventKind::kAnswerReleased:
      return "released";
    case EventKind::kFault:
      return "fault";
    case EventKind::kStrayByte:
      return "stray";
  }
  return "?";
}

namespace {

std::string Times(std::uint64_t sim_us, std::int64_t real_us) {
  char buf[64];
  // Both columns are padded to 12 characters and grow beyond that for larger values; two 64-bit
  // numbers and the space need at most 41 characters, so the buffer holds them.
  std::snprintf(buf, sizeof buf, "%12llu %12lld", static_cast<unsigned long long>(sim_us),
                static_cast<long long>(real_us));
  return buf;
}

std::string Hex(std::uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// Appending piece by piece keeps GCC 12's -Wrestrict false positive on "text" + string away.
void Append(std::string& line, std::string_view a, std::string_view b = {}) {
  line.append(a);
  line.append(b);
}

}  // namespace

std::string FormatByte(const ByteRecord& record) {
  std::string line = Times(record.sim_us, record.real_us);
  Append(line, record.direction == Direction::kHostToAdapter ? " H>A " : " A>H ",
         Hex(record.value));
  // The value seen is added just when it differs from the one sent, so its presence marks a byte
  // changed on the way.
  if (record.seen != record.value) Append(line, " seen ", Hex(record.seen));
  return line;
}

std::string FormatEvent(const Event& event) {
  std::string line = Times(event.sim_us, event.real_us);
  Append(line, " ** ", EventKindName(event.kind));
  // The kind decides which fields are printed; the text and the data follow for whichever kind
  // carries them. The output is also parsed by tests, so spacing and order matter.
  switch (event.kind) {
    case EventKind::kFrameExecuted:
    case EventKind::kFrameRefused:
    case EventKind::kDuplicateReplayed:
    case EventKind::kFrameIgnored:
      Append(line, " seq ", std::to_string(event.seq));
      Append(line, " code ", Hex(event.code));
      // A chip time of 0 is left out, which puts the data right after the code.
      if (event.kind == EventKind::kFrameExecuted && event.detail32 != 0) {
        Append(line, " chip-us ", std::to_string(event.detail32));
      }
      break;
    case EventKind::kSyncAnswered:
    case EventKind::kAnswerReleased:
      Append(line, " seq ", std::to_string(event.seq));
      break;
    case EventKind::kStatusAnswered:
    case EventKind::kRepeatAnswered:
      Append(line, " ", Hex(event.byte));
      Append(line, " -> ", Hex(event.detail));
      break;
    case EventKind::kRepeatRequested:
    case EventKind::kHostAcknowledge:
    case EventKind::kStrayByte:
      Append(line, " ", Hex(event.byte));
      break;
    case EventKind::kRateChanged:
      Append(line, " ", std::to_string(event.detail32));
      break;
    case EventKind::kFault:
      Append(line, " frame ", std::to_string(event.detail32));
      break;
    case EventKind::kFrameDamaged:
      break;
  }
  if (!event.text.empty()) Append(line, " ", event.text);
  if (!event.data.empty()) {
    line += " :";
    for (auto b : event.data) Append(line, " ", Hex(b));
  }
  return line;
}

void TrafficLog::AddByte(const ByteRecord& record) {
  if (sink_) sink_(FormatByte(record));
  // With capacity 0 nothing is stored, yet the sink has already had its line. Otherwise the oldest
  // record makes room first, so the queue never grows past capacity_.
  if (capacity_ == 0) return;
  if (bytes_.size() >= capacity_) bytes_.pop_front();
  bytes_.push_back(record);
}

void TrafficLog::AddEvent(Event event) {
  // Formatting comes before the move below, which leaves the event's text and data unspecified.
  if (sink_) sink_(FormatEvent(event));
  if (capacity_ == 0) return;
  if (events_.size() >= capacity_) events_.pop_front();
  events_.push_back(std::move(event));
}

void TrafficLog::Clear() {
  bytes_.clear();
  events_.clear();
}

}  // namespace zora::sim
