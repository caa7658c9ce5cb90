// Faults the simulator injects into the traffic, chosen by frame number or at a seeded rate.
//
// Frames are numbered in the order the adapter receives them, from 1, retransmissions included,
// so a fault at frame N hits one transmission and the host's retry gets through.
//
// Text form (command line `--faults`, and FaultPlan::Parse):
//   PLAN := ITEM { "," ITEM }
//   ITEM := KIND "@" N      at the N-th command frame
//         | KIND "%" P      in P percent of the frames (P may have decimals), drawn from a
//                           generator seeded with `seed=S` (default 1)
//         | "seed=" S
//   KIND := drop-cmd | drop-ans | corrupt-cmd | corrupt-ans | busy:K | error | garble:N
//         | cut | power | recoverable      (recoverable only with "%")
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zora::sim {

enum class FaultKind : std::uint8_t {
  kDropCommand,     // the adapter never sees the frame
  kDropAnswer,      // executed; the answer is stored but not sent
  kCorruptCommand,  // one byte of the frame arrives with bits flipped
  kCorruptAnswer,   // one byte of the answer leaves with bits flipped (the stored copy is right)
  kBusy,            // the answer is withheld for `count` status requests, answered "still busy"
  kError,           // the frame is refused with the error byte
  kGarble,          // after the next baud switch the rate is wrong for `count` bytes each way
  kCut,             // the line goes dead (the pty master is closed)
  kPowerLoss,       // the chip behind the adapter loses its supply
};

struct Fault {
  FaultKind kind = FaultKind::kDropCommand;
  std::uint32_t count = 0;  // K of busy, N of garble

  friend bool operator==(const Fault&, const Fault&) = default;
};

std::string FaultName(const Fault& fault);

// What the plan decided for one frame.
struct FrameFaults {
  bool drop_command = false;
  bool drop_answer = false;
  bool corrupt_command = false;
  bool corrupt_answer = false;
  bool refuse = false;
  bool cut = false;
  bool power_loss = false;
  std::uint32_t busy = 0;    // status requests to answer "still busy"
  std::uint32_t garble = 0;  // bytes garbled after the next rate switch

  bool Any() const;
  void Apply(const Fault& fault);
  std::vector<Fault> List() const;
};

class FaultPlan {
 public:
  // Parses PLAN; on failure returns nothing and sets `error` to a message naming the item.
  static std::optional<FaultPlan> Parse(std::string_view plan_text, std::string* error);

  void AddAt(std::uint64_t frame, Fault fault);
  // `percent` in 0..100. A `recoverable` item draws one of the five recoverable faults.
  void AddRate(Fault fault, double percent);
  void AddRecoverableRate(double percent);
  void SetSeed(std::uint64_t seed);
  // Adds every item of another plan (its seed replaces this one's when it set one).
  void Merge(const FaultPlan& other);

  bool Empty() const { return at_.empty() && rates_.empty(); }

  // The faults for the frame with this number. Rate items draw from the generator, so call it
  // exactly once per frame, in order, for a reproducible run.
  FrameFaults ForFrame(std::uint64_t frame);

 private:
  struct AtItem {
    std::uint64_t frame;
    Fault fault;
  };
  struct RateItem {
    Fault fault;
    bool recoverable_mix;
    std::uint32_t per_million;
  };

  std::vector<AtItem> at_;
  std::vector<RateItem> rates_;
  std::optional<std::uint64_t> seed_;
  std::mt19937_64 random_{kDefaultSeed};

  static constexpr std::uint64_t kDefaultSeed = 1;
};

}  // namespace zora::sim
