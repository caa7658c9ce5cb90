/*
 * Decides which faults strike which command frame. A plan, parsed from text or built by calls,
 * keeps two lists: faults tied to a frame number and faults with a chance per frame. ForFrame
 * merges whatever hits into one FrameFaults. The chances share one random generator that lives in
 * the plan, so a run repeats only with the same seed, the same order of entries and the same
 * sequence of ForFrame calls.
 */
#include "zora/sim/faults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zora::sim {

namespace {

constexpr std::uint32_t kPerMillion = 1'000'000;
// One percent is 10,000 units, so the smallest step, 0.0001 percent, is exactly one unit.
constexpr std::uint32_t kPerMillionPerPercent = kPerMillion / 100;
// A busy fault drawn at random waits at most as often as the host tolerates in a row.
constexpr std::uint32_t kMaxRecoverableBusy = 3;
// Counts beyond this are certainly typing errors; they would hang the host for hours.
constexpr std::uint32_t kMaxCount = 1000;

// Parse searches this table by name and FaultName by kind, so a new kind needs just one row for
// both. has_count makes the :N part mandatory in a plan and adds it to the printed name.
struct KindName {
  std::string_view name;
  FaultKind kind;
  bool has_count;
};

constexpr KindName kKinds[] = {
    {"drop-cmd", FaultKind::kDropCommand, false},
    {"drop-ans", FaultKind::kDropAnswer, false},
    {"corrupt-cmd", FaultKind::kCorruptCommand, false},
    {"corrupt-ans", FaultKind::kCorruptAnswer, false},
    {"busy", FaultKind::kBusy, true},
    {"error", FaultKind::kError, false},
    {"garble", FaultKind::kGarble, true},
    {"cut", FaultKind::kCut, false},
    {"power", FaultKind::kPowerLoss, false},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits that fit T: a sign, a blank or a trailing letter fails. out may
// have changed even when the result is false.
template <typename T>
bool ParseUnsigned(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Percent with up to four decimals, parsed by hand so that the result is exact and locale-free.
bool ParsePercent(std::string_view text, std::uint32_t& per_million) {
  // Without a dot npos makes the substr below take the whole text. Both sides of a dot need
  // digits, so .5 and 5. are refused.
  const auto dot = text.find('.');
  std::uint32_t whole = 0;
  if (!ParseUnsigned(text.substr(0, dot), whole) || whole > 100) return false;
  std::uint32_t fraction = 0;
  if (dot != std::string_view::npos) {
    auto digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 4) return false;
    if (!ParseUnsigned(digits, fraction)) return false;
    // Scales the decimals to four places: for 2.5 the fraction 5 becomes 5000, and the result is 2
    // * 10000 + 5000 = 25000.
    for (auto i = digits.size(); i < 4; ++i) fraction *= 10;
  }
  per_million = whole * kPerMillionPerPercent + fraction;
  // Catches what the test of the whole part lets through: 100.0001 gives 1,000,001.
  return per_million <= kPerMillion;
}

}  // namespace

std::string FaultName(const Fault& fault) {
  for (const auto& k : kKinds) {
    if (k.kind == fault.kind) {
      std::string name(k.name);
      if (k.has_count) {
        name += ':';
        name += std::to_string(fault.count);
      }
      return name;
    }
  }
  return "?";
}

// A new fault field has to be added here, in Apply and in List.
bool FrameFaults::Any() const {
  return drop_command || drop_answer || corrupt_command || corrupt_answer || refuse || cut ||
         power_loss || busy != 0 || garble != 0;
}

// Faults for one frame combine without adding up: a flag set twice stays set, and of two counts
// the larger wins, so busy:2 and busy:5 give 5.
void FrameFaults::Apply(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::kDropCommand:
      drop_command = true;
      break;
    case FaultKind::kDropAnswer:
      drop_answer = true;
      break;
    case FaultKind::kCorruptCommand:
      corrupt_command = true;
      break;
    case FaultKind::kCorruptAnswer:
      corrupt_answer = true;
      break;
    case FaultKind::kBusy:
      busy = std::max(busy, fault.count);
      break;
    case FaultKind::kError:
      refuse = true;
      break;
    case FaultKind::kGarble:
      garble = std::max(garble, fault.count);
      break;
    case FaultKind::kCut:
      cut = true;
      break;
    case FaultKind::kPowerLoss:
      power_loss = true;
      break;
  }
}

// The order is fixed and does not show the order of the Apply calls; a kind appears at most once.
std::vector<Fault> FrameFaults::List() const {
  std::vector<Fault> list;
  if (drop_command) list.push_back({FaultKind::kDropCommand, 0});
  if (drop_answer) list.push_back({FaultKind::kDropAnswer, 0});
  if (corrupt_command) list.push_back({FaultKind::kCorruptCommand, 0});
  if (corrupt_answer) list.push_back({FaultKind::kCorruptAnswer, 0});
  if (busy != 0) list.push_back({FaultKind::kBusy, busy});
  if (refuse) list.push_back({FaultKind::kError, 0});
  if (garble != 0) list.push_back({FaultKind::kGarble, garble});
  if (cut) list.push_back({FaultKind::kCut, 0});
  if (power_loss) list.push_back({FaultKind::kPowerLoss, 0});
  return list;
}

// Stops at the first bad item and returns nothing; error may be null. Empty text gives an empty
// plan.
std::optional<FaultPlan> FaultPlan::Parse(std::string_view plan_text, std::string* error) {
  FaultPlan plan;
  auto fail = [&](std::string_view item, std::string_view why) -> std::optional<FaultPlan> {
    if (error) *error = "bad fault item '" + std::string(item) + "': " + std::string(why);
    return std::nullopt;
  };
  while (!plan_text.empty()) {
    const auto comma = plan_text.find(',');
    const auto item = Trim(plan_text.substr(0, comma));
    // A comma at the very end leaves empty text and ends the loop, so it is accepted, while two
    // commas in a row yield an empty item and fail.
    plan_text = comma == std::string_view::npos ? std::string_view{} : plan_text.substr(comma + 1);
    if (item.empty()) return fail(item, "empty item");

    // Must come before the search for a mark, since a seed item has neither @ nor %.
    if (item.starts_with("seed=")) {
      std::uint64_t seed = 0;
      if (!ParseUnsigned(item.substr(5), seed)) return fail(item, "seed must be a number");
      plan.SetSeed(seed);
      continue;
    }
    const auto mark = item.find_first_of("@%");
    if (mark == std::string_view::npos) return fail(item, "expected KIND@FRAME or KIND%PERCENT");
    const auto kind_text = item.substr(0, mark);
    const auto where = item.substr(mark + 1);
    const bool at_frame = item[mark] == '@';

    std::uint64_t frame = 0;
    std::uint32_t per_million = 0;
    if (at_frame) {
      if (!ParseUnsigned(where, frame) || frame == 0) {
        return fail(item, "frame number must be 1 or more");
      }
    } else if (!ParsePercent(where, per_million)) {
      return fail(item, "percent must be a number from 0 to 100");
    }

    if (kind_text == "recoverable") {
      if (at_frame) return fail(item, "recoverable takes a percent, not a frame");
      // The empty Fault is a placeholder; ForFrame draws the real kind when the entry hits.
      plan.rates_.push_back({Fault{}, true, per_million});
      continue;
    }
    const auto colon = kind_text.find(':');
    const auto name = kind_text.substr(0, colon);
    const KindName* known = nullptr;
    for (const auto& k : kKinds) {
      if (k.name == name) known = &k;
    }
    if (known == nullptr) return fail(item, "unknown kind");
    Fault fault{known->kind, 0};
    if (known->has_count) {
      if (colon == std::string_view::npos) return fail(item, "needs a count, e.g. busy:2");
      // Zero is refused because FrameFaults uses a count of 0 for "no such fault".
      if (!ParseUnsigned(kind_text.substr(colon + 1), fault.count) || fault.count == 0 ||
          fault.count > kMaxCount) {
        return fail(item, "count must be from 1 to 1000");
      }
    } else if (colon != std::string_view::npos) {
      return fail(item, "this kind takes no count");
    }
    if (at_frame) {
      plan.AddAt(frame, fault);
    } else {
      plan.rates_.push_back({fault, false, per_million});
    }
  }
  return plan;
}

void FaultPlan::AddAt(std::uint64_t frame, Fault fault) { at_.push_back({frame, fault}); }

void FaultPlan::AddRate(Fault fault, double percent) {
  // Rounds to the nearest unit: 2.5 percent becomes 25000.
  const auto pm = std::lround(std::clamp(percent, 0.0, 100.0) * kPerMillionPerPercent);
  rates_.push_back({fault, false, static_cast<std::uint32_t>(pm)});
}

void FaultPlan::AddRecoverableRate(double percent) {
  AddRate(Fault{}, percent);
  // AddRate has just appended exactly one entry, so back() is the one to mark.
  rates_.back().recoverable_mix = true;
}

void FaultPlan::SetSeed(std::uint64_t seed) {
  // Remembered apart from the generator so that Merge can tell whether a seed was set explicitly.
  seed_ = seed;
  random_.seed(seed);
}

void FaultPlan::Merge(const FaultPlan& other) {
  at_.insert(at_.end(), other.at_.begin(), other.at_.end());
  rates_.insert(rates_.end(), other.rates_.begin(), other.rates_.end());
  // Without a seed in other, this plan's generator carries on from its present state; with one,
  // the sequence starts afresh.
  if (other.seed_) SetSeed(*other.seed_);
}

// Not repeatable for the same frame: each rate entry uses up a draw per call, hit or miss, and a
// recoverable hit uses one or two more. Call it once per frame.
FrameFaults FaultPlan::ForFrame(std::uint64_t frame) {
  FrameFaults result;
  for (const auto& item : at_) {
    if (item.frame == frame) result.Apply(item.fault);
  }
  // A draw from 0 to 999,999 hits when it is below per_million, so 0 never hits and 1,000,000
  // always does.
  for (const auto& item : rates_) {
    // Raw engine output keeps the draw identical on every standard library.
    if (random_() % kPerMillion >= item.per_million) continue;
    if (!item.recoverable_mix) {
      result.Apply(item.fault);
      continue;
    }
    // The order of this array decides which fault a given seed produces; reordering it changes
    // existing runs.
    static constexpr FaultKind kRecoverable[] = {FaultKind::kDropCommand, FaultKind::kDropAnswer,
                                                 FaultKind::kCorruptCommand,
                                                 FaultKind::kCorruptAnswer, FaultKind::kBusy};
    const auto kind = kRecoverable[random_() % std::size(kRecoverable)];
    // Only busy takes the extra draw, giving a count from 1 to 3.
    const auto count = kind == FaultKind::kBusy
                           ? static_cast<std::uint32_t>(1 + random_() % kMaxRecoverableBusy)
                           : 0U;
    result.Apply(Fault{kind, count});
  }
  return result;
}

}  // namespace zora::sim
