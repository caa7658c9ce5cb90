/*
 * Turns target commands into JTAG records for an optional simulated chip and charges the time they
 * take. Memory access, the adapter's resets and the macros go through Jtag, which applies one
 * record, advances the clock and then brings the chip up to it. Sync has to run before a command,
 * so that the chip's supply, Vpp and time match the adapter's. Adapter memory is shared state: it
 * holds the macros and the bytes that drive the reset pin.
 */
#include "zora/sim/target_system.h"

#include <algorithm>

namespace zora::sim {

using namespace jtag;

namespace {

bool IsShift(std::uint8_t kind) {
  return kind == kShift16 || kind == kShift8 || kind == kInstruction;
}

constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
// Whole microseconds: a kTclkHz above 1,000,000 would round this down to 0, and TCLK cycles would
// take no time.
constexpr std::uint64_t kTclkPeriodUs = kMicrosecondsPerSecond / kTclkHz;

constexpr std::uint8_t kLineBit = 0x01;

}  // namespace

// One memory command's stretch of bus cycles: the control register carries R/W and the byte
// bit for the access while it lasts, and gets its old value back at the end.
class TargetSystem::Access {
 public:
  Access(TargetSystem& target, bool read, Width width, SimClock& clock)
      : target_(target), clock_(clock) {
    // With no chip there is no register to save, so the switch is skipped, though the bus cycles
    // that follow still take their time.
    if (!target_.chip_) return;
    saved_ = target_.chip_->Port().Registers().control;
    // Both bits are cleared first, so a word write after a byte read does not inherit either of
    // them.
    auto control = static_cast<std::uint16_t>(saved_ & ~(kControlRead | kControlByte));
    if (read) control |= kControlRead;
    if (width == Width::kByte) control |= kControlByte;
    Control(control);
  }
  // Running in the destructor restores the register on early returns too, such as Compare stopping
  // at a mismatch.
  ~Access() {
    if (target_.chip_) Control(saved_);
  }
  // A copy would write the saved value back a second time.
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  void Control(std::uint16_t value) {
    target_.Jtag({kTclkHigh, kInstruction, kIrControl}, clock_);
    target_.Jtag({kTclkHigh, kShift16, value}, clock_);
  }

  TargetSystem& target_;
  SimClock& clock_;
  std::uint16_t saved_ = 0;
};

TargetSystem::TargetSystem(const ChipModel* model)
    : chip_(model ? std::make_unique<Chip>(*model) : nullptr) {}

void TargetSystem::Sync(const AdapterState& state, std::uint64_t now_us) {
  // A null chip_ stands for an empty socket, so there is nothing to supply or advance.
  if (!chip_) return;
  // The time until now passed with the supply as it was.
  chip_->AdvanceTo(now_us);
  const auto& vcc = state.voltages[static_cast<std::size_t>(VoltageChannel::kVcc)];
  const bool powered =
      !state.chip_power_lost && vcc.set && SupplyInRange(chip_->Model(), vcc.millivolts);
  chip_->SetPowered(powered);
  chip_->SetSupplyMillivolts(powered ? vcc.millivolts : 0);
  const auto& vpp = state.voltages[static_cast<std::size_t>(VoltageChannel::kVpp)];
  // Kept as a member so that SetVppSwitch can reroute the voltage later without the adapter state.
  vpp_setting_mv_ = vpp.set ? std::optional<std::uint32_t>(vpp.millivolts) : std::nullopt;
  RouteVpp();
}

void TargetSystem::RouteVpp() {
  if (chip_) chip_->Pins().vpp.Set(vpp_switch_.Output(vpp_setting_mv_));
}

void TargetSystem::SetLines(bool on) {
  lines_on_ = on;
  if (chip_) chip_->Port().SetLines(on);
}

// True implies that a chip exists; the lines-on command relies on this before it uses the chip's
// port.
bool TargetSystem::ChipAnswers() const { return chip_ && lines_on_ && chip_->Powered(); }

std::uint16_t TargetSystem::Jtag(const JtagRecord& record, SimClock& clock) {
  // With no chip, shifts return the floating answer and other records 0.
  std::uint16_t result = IsShift(record.kind) ? kFloatingAnswer : 0;
  if (chip_) result = chip_->Port().Apply(record);
  clock.Advance(kJtagRecordUs);
  if (record.kind == kClock) {
    // A kClock record of value 100 advances the clock by kJtagRecordUs plus 100 TCLK periods, but
    // chip time by the 100 periods only. TargetModule::Execute reports the growth of chip_time_us_
    // to the command context.
    clock.Advance(record.value * kTclkPeriodUs);
    chip_time_us_ += record.value * kTclkPeriodUs;
  }
  if (record.kind == kPulse) clock.Advance(kTclkPeriodUs);
  // The chip follows only after the clock has moved, so the record's own duration counts as time
  // the chip has lived through.
  if (chip_) chip_->AdvanceTo(clock.Now());
  return result;
}

// One bus access in five records: the address goes out, TCLK pulses, and the last shift both sends
// the data and returns what was captured. Reads pass 0 and use the result; writes ignore it.
std::uint16_t TargetSystem::Cycle(std::uint16_t address, std::uint16_t data, SimClock& clock) {
  Jtag({kTclkHigh, kInstruction, kIrAddressBus}, clock);
  Jtag({kTclkHigh, kShift16, address}, clock);
  Jtag({kTclkLow, kInstruction, kIrDataToAddress}, clock);
  Jtag({kTclkHigh, kPulse, 0}, clock);
  return Jtag({kTclkLow, kShift16, data}, clock);
}

std::vector<std::uint16_t> TargetSystem::Read(std::uint16_t address, std::size_t count, Width width,
                                              SimClock& clock) {
  const std::size_t step = width == Width::kWord ? 2 : 1;
  std::vector<std::uint16_t> values;
  values.reserve(count);
  Access access(*this, true, width, clock);
  for (std::size_t i = 0; i < count; ++i) {
    // Three words from 0x1000 use 0x1000, 0x1002 and 0x1004; bytes step by 1. The cast wraps past
    // 0xFFFF, so callers check the range first.
    values.push_back(Cycle(static_cast<std::uint16_t>(address + i * step), 0, clock));
  }
  return values;
}

void TargetSystem::Write(std::uint16_t address, std::span<const std::uint16_t> values, Width width,
                         SimClock& clock) {
  const std::size_t step = width == Width::kWord ? 2 : 1;
  Access access(*this, false, width, clock);
  for (std::size_t i = 0; i < values.size(); ++i) {
    Cycle(static_cast<std::uint16_t>(address + i * step), values[i], clock);
  }
}

std::optional<std::uint16_t> TargetSystem::Compare(std::uint16_t start, std::size_t count,
                                                   std::uint16_t pattern, SimClock& clock) {
  Access access(*this, true, Width::kWord, clock);
  for (std::size_t i = 0; i < count; ++i) {
    const auto address = static_cast<std::uint16_t>(start + 2 * i);
    // Stops at the first differing word. The address is optional because 0 is a valid mismatch
    // address; a count of 0 gives nullopt, as a full match does.
    if (Cycle(address, 0, clock) != pattern) return address;
  }
  return std::nullopt;
}

// ---- macros ----

std::optional<std::vector<JtagRecord>> TargetSystem::Macro(std::uint16_t pointer) const {
  const auto& m = adapter_memory_;
  // The pointer locates a little-endian word that holds the macro's offset: bytes 0x40, 0x02 start
  // it at 0x0240.
  std::size_t at = m[pointer] | static_cast<std::size_t>(m[pointer + 1u] << 8);
  std::vector<JtagRecord> records;
  // The end record counts towards the limit, so a macro has at most kMaxRecords - 1 records before
  // it; a list with no end in that span is invalid.
  for (std::size_t i = 0; i < macro::kMaxRecords; ++i, at += 4) {
    // Checked before the four bytes are read, since the offset comes from memory the host can
    // write.
    if (at + 4 > m.size()) return std::nullopt;
    const JtagRecord r{m[at], m[at + 1], static_cast<std::uint16_t>(m[at + 2] | m[at + 3] << 8)};
    if (r.kind == macro::kEnd) {
      if (r.value != macro::kEndValue) return std::nullopt;
      return records;
    }
    // Supplied records are placeholders for the address or data of the current word, filled in
    // when the macro runs.
    const bool supplied = r.kind == macro::kSupplied &&
                          (r.value == macro::kWordAddress || r.value == macro::kWordData);
    if (!supplied && !IsValidRecord(r)) return std::nullopt;
    records.push_back(r);
  }
  return std::nullopt;
}

bool TargetSystem::ReadMacroValid() const {
  return Macro(adapter_memory::kReadMacroStart).has_value();
}

bool TargetSystem::ProgramMacroValid() const {
  return Macro(adapter_memory::kProgramMacroStart).has_value();
}

std::vector<std::uint16_t> TargetSystem::RunReadMacro(std::uint16_t address, std::size_t count,
                                                      SimClock& clock) {
  // Decoded once per call, so all words of the call use the same records; an invalid macro sends
  // nothing to the chip.
  const auto records = Macro(adapter_memory::kReadMacroStart);
  if (!records) return {};
  std::vector<std::uint16_t> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto word_address = static_cast<std::uint16_t>(address + 2 * i);
    // A macro without a data record reads nothing: the adapter's buffer stays 0.
    std::uint16_t word = 0;
    for (const auto& r : *records) {
      if (r.kind != macro::kSupplied) {
        Jtag(r, clock);
      } else if (r.value == macro::kWordAddress) {
        Jtag({r.level, kShift16, word_address}, clock);
      } else {
        // With several data records in the macro, the last one's answer becomes the word.
        word = Jtag({r.level, kShift16, 0}, clock);
      }
    }
    words.push_back(word);
  }
  return words;
}

void TargetSystem::RunProgramMacro(std::uint16_t address, std::span<const std::uint16_t> words,
                                   SimClock& clock) {
  const auto records = Macro(adapter_memory::kProgramMacroStart);
  if (!records) return;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto word_address = static_cast<std::uint16_t>(address + 2 * i);
    for (const auto& r : *records) {
      if (r.kind != macro::kSupplied) {
        Jtag(r, clock);
      } else {
        // The placeholder keeps its TCLK level but goes out as a 16-bit shift. The whole macro
        // runs once for each word.
        Jtag({r.level, kShift16, r.value == macro::kWordAddress ? word_address : words[i]}, clock);
      }
    }
  }
}

// ---- EPROM, OTP and the fuse ----

void TargetSystem::ProgramOtp(std::uint16_t address, std::span<const std::uint16_t> words,
                              SimClock& clock) {
  Access access(*this, false, Width::kWord, clock);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The pulse flag covers just this word's bus cycle; the pulse length is charged afterwards, to
    // the clock and to chip time, because Jtag counts only kClock records as chip time.
    if (chip_) chip_->SetProgrammingPulse(true);
    Cycle(static_cast<std::uint16_t>(address + 2 * i), words[i], clock);
    if (chip_) chip_->SetProgrammingPulse(false);
    clock.Advance(kOtpPulseUs);
    chip_time_us_ += kOtpPulseUs;
    if (chip_) chip_->AdvanceTo(clock.Now());
  }
}

void TargetSystem::BlowFuse(std::span<const std::uint16_t, 3> guards, SimClock& clock) {
  if (!chip_) return;
  // Counted before the guard words are compared, so a command with wrong guards shows in the
  // counter but gives no pulse and takes no time.
  chip_->CountFuseCommand();
  if (!std::equal(guards.begin(), guards.end(), kFuseGuardWords.begin())) return;
  chip_->FusePulse();
  clock.Advance(kFusePulseUs);
  chip_time_us_ += kFusePulseUs;
  chip_->AdvanceTo(clock.Now());
}

ProgrammingCounters TargetSystem::Programming() const {
  return chip_ ? chip_->Programming() : ProgrammingCounters{};
}

// ---- the adapter's own JTAG steps ----

std::uint16_t TargetSystem::ResetInAdapter(SimClock& clock) {
  // The bit that takes the CPU comes from the chip's port; with no chip the default lets the
  // sequence run, and it ends in the floating answer.
  const std::uint16_t take = chip_ ? chip_->Port().TakeCpuBit() : kControlTakeCpu;
  // Power-on reset held with JTAG taking the CPU, a TCLK cycle, the reset released (the PUC),
  // another cycle, then the capture of the address the CPU presents.
  Jtag({kTclkHigh, kInstruction, kIrControl}, clock);
  Jtag({kTclkHigh, kShift16, static_cast<std::uint16_t>(kControlPorHold | take | kControlRead)},
       clock);
  // A kClock of value 0 adds no TCLK periods, so this low and high pair makes the single cycle.
  Jtag({kTclkLow, kClock, 0}, clock);
  Jtag({kTclkHigh, kClock, 0}, clock);
  // No instruction is needed here: the control register is still selected from the start of the
  // sequence.
  Jtag({kTclkHigh, kShift16, static_cast<std::uint16_t>(take | kControlRead)}, clock);
  Jtag({kTclkLow, kClock, 0}, clock);
  Jtag({kTclkHigh, kClock, 0}, clock);
  Jtag({kTclkLow, kInstruction, kIrAddressCapture}, clock);
  return Jtag({kTclkHigh, kShift16, 0}, clock);
}

void TargetSystem::TakeCpu(SimClock& clock) {
  if (!chip_) return;
  const auto& port = chip_->Port();
  Jtag({kTclkHigh, kInstruction, kIrControl}, clock);
  // The bit is added to the current control value, leaving the other control bits as they were.
  Jtag({kTclkHigh, kShift16,
        static_cast<std::uint16_t>(port.Registers().control | port.TakeCpuBit())},
       clock);
}

void TargetSystem::LoadPc(std::uint16_t address) {
  // The adapter loads the held CPU's PC (the port's data bus feeding it a branch comes to the
  // same), but only when the port reaches the chip. The CPU stays held: it starts at the
  // instruction 0x15 of the host's next list, so that its run covers the records the host
  // clocks after that and none of the line's time.
  if (chip_ && chip_->Port().Answers() && !chip_->PortCutOff()) chip_->LoadPc(address);
}

// ---- adapter memory, RST/NMI and Vpp ----

DrivenPin TargetSystem::ResetPin() const {
  // Only bit 0 of each byte counts: 0x03 sets the line, 0x02 does not.
  return {(adapter_memory_[adapter_memory::kResetDrive] & kLineBit) != 0,
          (adapter_memory_[adapter_memory::kResetLevel] & kLineBit) != 0};
}

void TargetSystem::WriteAdapterMemory(std::uint16_t address, std::uint8_t value) {
  if (address >= adapter_memory_.size()) return;
  adapter_memory_[address] = value;
  // Done after every write, whatever the address, so a change to either reset byte reaches the pin
  // at once.
  if (chip_) chip_->Pins().reset.Set(ResetPin());
}

bool TargetSystem::SetVppSwitch(std::uint16_t code) {
  // A code the switch rejects returns before rerouting, and the module then refuses the command.
  if (!vpp_switch_.Apply(code)) return false;
  RouteVpp();
  return true;
}

VppState TargetSystem::Vpp(const AdapterState& state) const {
  const auto& vpp = state.voltages[static_cast<std::size_t>(VoltageChannel::kVpp)];
  const auto route = vpp_switch_.Route();
  const bool on_pin = route == VppRoute::kTdi || route == VppRoute::kTest;
  // A set voltage is reported as 0 unless the switch routes it to TDI or TEST.
  return {route, on_pin && vpp.set ? vpp.millivolts : 0};
}

}  // namespace zora::sim
