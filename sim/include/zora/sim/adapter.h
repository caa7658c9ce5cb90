// The adapter's end of the frame protocol: a pure state machine. Host bytes go in with the
// simulated time, answer bytes come out stamped with the time their last bit leaves the line.
// No I/O: the pty bridge (or a test) moves the bytes and tells it the host port's rate.
//
// Sequence state (all modulo 16):
//   last      number of the frame executed last
//   stored    its answer, kept for replays
//   expected  the number the adapter expects next: last + 1 after an acknowledgement, last + 2
//             after a reply (the host spends one number on the reply), the refused frame's own
//             number after an error byte (the host keeps its number then)
//
// A frame carrying `last` while an answer is stored is a retransmission: the adapter sends the
// stored answer again and never executes a command twice. A status request whose number is
// last + 1 means the host is still waiting for that answer: the adapter answers with `last`,
// which makes the host retransmit and collect the stored answer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zora/sim/clock.h"
#include "zora/sim/faults.h"
#include "zora/sim/frame_decoder.h"
#include "zora/sim/module.h"
#include "zora/sim/traffic_log.h"

namespace zora::sim {

struct AdapterConfig {
  AdapterIdentity identity;
  std::uint32_t rate = kDefaultBaud;       // the adapter's rate at power-on
  std::uint32_t host_rate = kDefaultBaud;  // the host port's rate until SetHostRate
  // Fixed time the adapter's processor spends on every command, on top of the module's own.
  std::uint64_t command_time_us = 50;
  // Stamps the log with the wall clock; without one the real times are 0.
  std::function<std::int64_t()> real_time_us;
  std::size_t log_capacity = TrafficLog::kDefaultCapacity;
};

struct Statistics {
  std::uint64_t frames_received = 0;  // command frames begun, damaged ones included
  std::uint64_t frames_damaged = 0;   // checksum, length or incomplete
  std::uint64_t frames_dropped = 0;   // by the drop-cmd fault
  std::uint64_t frames_ignored = 0;   // arrived while busy with another frame
  std::uint64_t commands_executed = 0;
  // Simulated time the executed commands spent on the chip's own work (CommandContext).
  std::uint64_t chip_time_us = 0;
  std::array<std::uint64_t, 256> executed_by_code{};
  std::uint64_t commands_refused = 0;
  std::uint64_t duplicates_replayed = 0;
  std::uint64_t answers_repeated = 0;      // on the host's repeat request
  std::uint64_t repeat_requests_sent = 0;  // by the adapter, for a damaged frame
  std::uint64_t repeat_requests_received = 0;
  std::uint64_t status_requests_answered = 0;
  std::uint64_t busy_answers = 0;
  std::uint64_t sync_requests_answered = 0;
  std::uint64_t rate_changes = 0;
  std::uint64_t faults_injected = 0;
  // Frames executed right after an execution of the very same frame (same number and bytes)
  // without a sync between: each one is a command the host meant once but the adapter ran
  // twice. Counted apart from the duplicate detection, so it checks that detection.
  std::uint64_t executed_twice = 0;
};

// One byte waiting to go out.
struct TxByte {
  std::uint8_t value = 0;
  std::uint64_t sim_us = 0;  // when its last bit has left
  std::uint32_t rate = 0;    // the adapter's rate when it was sent
  bool garbled = false;      // by the garble fault
};

class Adapter {
 public:
  explicit Adapter(AdapterConfig config = {});
  ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Attaches a module for the codes it lists; refuses (false) when a code is taken already.
  bool AddModule(std::unique_ptr<AdapterModule> module);

  // The host port's configured rate; while it differs from the adapter's, every byte either
  // way arrives as 0xFF.
  void SetHostRate(std::uint32_t baud) { host_rate_ = baud; }
  std::uint32_t HostRate() const { return host_rate_; }
  std::uint32_t Rate() const { return state_.rate; }

  // Bytes as the host's port sent them, arriving back to back from the current time on.
  void Receive(std::span<const std::uint8_t> bytes);
  void Receive(std::uint8_t byte);
  // Lets time pass until `us`, running what falls due: a frame given up after silence, a slow
  // command's answer.
  void AdvanceTo(std::uint64_t us);
  // The next moment at which AdvanceTo would act by itself.
  std::optional<std::uint64_t> NextDeadline() const;

  // Answer bytes that have left the line by `until_us`, as the host's port delivers them at its
  // current rate.
  std::vector<std::uint8_t> Deliver(
      std::uint64_t until_us = std::numeric_limits<std::uint64_t>::max());
  std::optional<std::uint64_t> NextOutputTime() const;
  bool HasOutput() const { return !output_.empty(); }

  FaultPlan& Faults() { return faults_; }
  // Makes every execution of `code` take `us` before its answer goes out; status requests meanwhile
  // answer "still busy". 0 removes the delay.
  void SetCommandDelay(std::uint8_t code, std::uint64_t us) { delays_[code] = us; }

  std::uint64_t Now() const { return clock_.Now(); }
  const Statistics& Stats() const { return stats_; }
  const AdapterState& State() const { return state_; }
  AdapterState& MutableState() { return state_; }
  TrafficLog& Log() { return log_; }
  const TrafficLog& Log() const { return log_; }
  // The line was cut by the fault: nothing goes in or out any more.
  bool LineCut() const { return line_cut_; }
  // Working on a frame: a slow command or a withheld answer.
  bool Busy() const { return pending_.has_value(); }

 private:
  struct Sequence {
    std::uint8_t last = 0;
    std::uint8_t expected = 1;
    bool has_stored = false;
    std::vector<std::uint8_t> stored;
  };
  // An answer not yet sent: a slow command, or the busy fault.
  struct Pending {
    std::uint8_t seq = 0;
    std::vector<std::uint8_t> answer;
    std::uint32_t busy_left = 0;
    std::uint64_t ready_us = 0;
    FrameFaults faults;
  };

  void RunDue(std::uint64_t until_us);
  void OnSilence(FrameDecoder::Expiry expiry);
  void OnControl(std::uint8_t byte);
  void OnFrame(std::span<const std::uint8_t> frame);
  void Execute(std::uint8_t seq, std::uint8_t code, std::span<const std::uint8_t> data,
               std::span<const std::uint8_t> frame);
  void Refuse(std::uint8_t seq, std::uint8_t code, std::span<const std::uint8_t> data,
              std::string reason);
  void Answer(std::uint8_t seq, std::vector<std::uint8_t> bytes, std::uint64_t delay_us);
  void Transmit(std::vector<std::uint8_t> bytes, const FrameFaults& faults);
  void Send(std::span<const std::uint8_t> bytes);
  void SendRepeatRequest();
  void TryRelease();
  void SwitchRate(std::uint32_t baud);
  void ResetSequence(std::uint8_t number);
  void Record(Event event);
  void RecordFaults(const FrameFaults& faults);
  std::int64_t RealNow() const;

  AdapterConfig config_;
  AdapterState state_;
  SimClock clock_;
  FrameDecoder decoder_;
  Sequence seq_;
  std::optional<Pending> pending_;
  std::optional<std::uint32_t> rate_after_host_ack_;
  std::uint32_t host_rate_;
  std::uint32_t garble_armed_ = 0;
  // After a garbled baud switch: bytes still to spoil in each direction.
  std::uint32_t garble_in_left_ = 0;
  std::uint32_t garble_out_left_ = 0;
  bool line_cut_ = false;

  FaultPlan faults_;
  FrameFaults frame_faults_;        // decided when the current frame began
  std::uint64_t frame_number_ = 0;  // number of the current (last begun) frame
  std::array<std::uint64_t, 256> delays_{};

  std::vector<std::unique_ptr<AdapterModule>> modules_;
  std::array<AdapterModule*, 256> owners_{};
  AdapterModule* continuation_owner_ = nullptr;
  std::vector<std::uint8_t> last_executed_frame_;

  std::deque<TxByte> output_;
  Statistics stats_;
  TrafficLog log_;
};

}  // namespace zora::sim
