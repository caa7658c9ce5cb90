/*
 * Models flash that is programmed and erased either by CPU writes or over JTAG. On the CPU path
 * OnFlashWrite changes the memory at once, then StartBusy keeps the controller busy for the time
 * the operation takes. On the JTAG path each new access-register value goes to FlashGenerator, and
 * the memory changes only in Finish, scaled by the cycles counted while running. Both paths end in
 * Program, EraseSegment or EraseAll, where a Completion says how much of the work takes effect.
 */
#include "zora/sim/flash.h"

#include <bit>

namespace zora::sim {

namespace {

constexpr std::uint16_t kHighByte = 0xFF00;
constexpr std::uint16_t kErasedWord = 0xFFFF;
constexpr std::uint64_t kPsPerSecond = 1'000'000'000'000;

std::uint8_t Low(std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); }
std::uint8_t High(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }

// The `n` lowest set bits of `bits`.
std::uint16_t LowestBits(std::uint16_t bits, std::uint64_t n) {
  std::uint16_t picked = 0;
  // Shifting past bit 15 leaves zero in 16 bits, which ends the loop when fewer than `n` bits are
  // set. For bits 0b1011 and n = 2 the result is 0b0011.
  for (std::uint16_t bit = 1; bit != 0 && n > 0; bit = static_cast<std::uint16_t>(bit << 1)) {
    if (bits & bit) {
      picked |= bit;
      --n;
    }
  }
  return picked;
}

}  // namespace

std::string_view FlashOperationName(FlashOperation op) {
  switch (op) {
    case FlashOperation::kProgram:
      return "program";
    case FlashOperation::kSegmentErase:
      return "segment erase";
    case FlashOperation::kMassErase:
      return "mass erase";
  }
  return "?";
}

// ---- memory ----

std::uint16_t FlashMemory::WordAt(std::uint16_t address) const {
  return static_cast<std::uint16_t>(Fetch(address) | Fetch(static_cast<std::uint16_t>(address + 1))
                                                         << 8);
}

void FlashMemory::SetWord(std::uint16_t address, std::uint16_t value) {
  Store(address, Low(value));
  Store(static_cast<std::uint16_t>(address + 1), High(value));
}

// ---- the timing generator ----

FlashGenerator::Event FlashGenerator::Write(std::uint16_t value, bool test_bit) {
  if (state_ != State::kRunning) return Enter(value, test_bit);
  // A running operation ends when access, kRun or the bit it was armed with goes away. Changes to
  // other bits are ignored, because op_ and information_ were fixed at the start.
  const bool keeps_running =
      AccessOn(value, test_bit) && (value & kRun) != 0 && (value & armed_bit_) != 0;
  if (keeps_running) return {};
  const Event finished{Event::Kind::kFinished, op_, information_, cycles_};
  // Going idle first means Enter can at most arm again with this same value. It cannot start an
  // operation, so its result can be dropped.
  state_ = State::kIdle;
  cycles_ = 0;
  Enter(value, test_bit);
  return finished;
}

FlashGenerator::Event FlashGenerator::Enter(std::uint16_t value, bool test_bit) {
  const bool program = (value & kProgram) != 0;
  const bool erase = (value & kErase) != 0;
  // Exactly one operation: both at once is no command the flash knows.
  const std::uint16_t op_bit = program == erase ? 0 : (program ? kProgram : kErase);
  if (!AccessOn(value, test_bit) || (value & kArm) == 0 || op_bit == 0) {
    state_ = State::kIdle;
    return {};
  }
  if ((value & kRun) == 0) {
    state_ = State::kArmed;
    armed_bit_ = op_bit;
    return {};
  }
  // Starting takes two writes: one that arms with kRun clear, then one that adds kRun with the
  // same operation bit. Setting everything in a single write from idle leaves the generator idle.
  if (state_ != State::kArmed || armed_bit_ != op_bit) {
    state_ = State::kIdle;
    return {};
  }
  state_ = State::kRunning;
  // kMass is read here, at the start, and counts only for an erase; the arming write does not
  // record it.
  op_ = program ? FlashOperation::kProgram
                : ((value & kMass) ? FlashOperation::kMassErase : FlashOperation::kSegmentErase);
  information_ = (value & kInformation) != 0;
  cycles_ = 0;
  return {Event::Kind::kStarted, op_, information_, 0};
}

// ---- the controller ----

std::uint64_t FlashController::Completion::Of(std::uint64_t n) const {
  // An operation one short loses its last unit, and zero stays zero because n - 1 would wrap
  // around.
  if (one_short) return n == 0 ? 0 : n - 1;
  // This also catches needed == 0, so the division below cannot divide by zero. With 10 of 30
  // cycles done, 16 units give 16 * 10 / 30 = 5, rounded down.
  if (done >= needed) return n;
  return n * done / needed;
}

FlashController::FlashController(ResetLine& reset, const FlashEnvironment& environment,
                                 TimerQueue& timers, const FlashTiming& timing)
    : reset_(reset), env_(environment), timers_(timers), timing_(timing) {}

// Drops the CPU-side busy time together with its timer and locks the flash. The generator, the
// latched word and the access register keep their state.
void FlashController::Reset() {
  fctl1_ = 0;
  fctl2_ = kFctl2AfterReset;
  fctl3_ = kLock;
  busy_until_ps_ = 0;
  timers_.Cancel(*this);
  timers_.WantShortSlices(*this, false);
}

bool FlashController::Busy() const { return generator_.Running() || env_.NowPs() < busy_until_ps_; }

std::uint16_t FlashController::Fctl3() const {
  // Busy is worked out at each read from the generator and the clock, so the stored register never
  // has to be updated when an operation ends.
  const auto busy = Busy() ? kBusy : 0;
  return static_cast<std::uint16_t>(kReadSignature | (fctl3_ & ~kBusy) | busy);
}

std::uint32_t FlashController::FlashClockHz() const {
  const auto source = static_cast<std::uint8_t>(fctl2_ >> 6);
  // The divider field counts from zero: 0 divides by 1, so the divisor cannot be zero.
  return env_.FlashSourceHz(source) / ((fctl2_ & kDividerMask) + 1u);
}

bool FlashController::FlashClockInWindow() const {
  const auto hz = FlashClockHz();
  return hz >= kMinFlashClockHz && hz <= kMaxFlashClockHz;
}

std::uint16_t FlashController::Read(std::uint16_t address, Width width) {
  const auto aligned = static_cast<std::uint16_t>(address & 0xFFFE);
  std::uint16_t word = kReadSignature;
  if (aligned == kFctl1) word = Fctl1();
  if (aligned == kFctl2) word = Fctl2();
  if (aligned == kFctl3) word = Fctl3();
  return width == Width::kByte ? ByteOfWordRead(address, word) : word;
}

void FlashController::Write(std::uint16_t address, std::uint16_t value, Width width) {
  // A byte write arrives with a zero upper half, and that zero is what gets compared with the key
  // below.
  if (width == Width::kByte) value = WordOfByteWrite(value);
  if ((value & kHighByte) != kPassword) {
    // A wrong key requests the reset and returns before a register takes the value.
    reset_.Puc(PucCause::kFlashKey);
    return;
  }
  const auto aligned = static_cast<std::uint16_t>(address & 0xFFFE);
  if (aligned == kFctl1) fctl1_ = Low(value);
  if (aligned == kFctl2) fctl2_ = Low(value);
  // Busy belongs to the controller: the CPU cannot set or clear it.
  if (aligned == kFctl3) {
    fctl3_ = static_cast<std::uint8_t>(Low(value) & ~kBusy);
    timers_.WantShortSlices(*this, !Locked());
  }
}

FlashMemory* FlashController::MemoryAt(std::uint16_t address) const {
  for (auto* m : memories_) {
    if (m->Contains(address)) return m;
  }
  return nullptr;
}

void FlashController::StartBusy(std::uint32_t flash_clocks) {
  // A stopped clock is treated as 1 Hz to keep the division defined. Multiplying first keeps the
  // precision: 35 clocks at 350,000 Hz give 100,000,000 ps, or 100 microseconds.
  const std::uint64_t hz = FlashClockHz() == 0 ? 1 : FlashClockHz();
  busy_until_ps_ = env_.NowPs() + flash_clocks * kPsPerSecond / hz;
  timers_.AtTime(*this, busy_until_ps_);
}

void FlashController::OnFlashWrite(FlashMemory& flash, std::uint16_t address, std::uint16_t value,
                                   Width width) {
  // A byte is a word whose other half leaves its bits alone.
  const auto word_address = static_cast<std::uint16_t>(address & 0xFFFE);
  std::uint16_t data = value;
  if (width == Width::kByte) {
    // Writing 0x5A gives 0x5AFF at an odd address and 0xFF5A at an even one. Program clears bits
    // only where data holds 0, so the 0xFF half changes nothing.
    data = (address & 1) ? static_cast<std::uint16_t>(value << 8 | 0x00FF)
                         : static_cast<std::uint16_t>(kHighByte | (value & 0x00FF));
  }
  // This comes before the busy and lock checks, so neither applies to a JTAG write. The latch
  // holds one word: a second write before Finish replaces the first.
  if (JtagFlashAccessOn()) {
    latch_ = Latch{word_address, data};
    ++counters_.latched_writes;
    return;
  }
  if (Busy() || Locked() || (fctl1_ & (kErase | kMassErase | kWrite)) == 0) {
    ++counters_.lost_writes;
    return;
  }
  Completion completion;
  // A flash clock outside the window makes the operation fall one unit short: a word with 8 bits
  // to clear gets 7 cleared, and a segment of 256 words gets 255 erased.
  completion.one_short = !FlashClockInWindow();
  const bool supply = env_.SupplyForProgramming();
  if (!supply || !completion.Complete()) ++counters_.incomplete_operations;
  // With several mode bits set, mass erase wins over segment erase, and both win over programming.
  // Without supply the operation is still counted and still takes its busy time, but the contents
  // stay as they were.
  if (fctl1_ & kMassErase) {
    CountMassErase(flash.Information());
    if (supply) EraseAll(flash.Information(), completion);
    StartBusy(kMassEraseClocks);
  } else if (fctl1_ & kErase) {
    ++counters_.segment_erases;
    if (supply) EraseSegment(flash, word_address, completion);
    StartBusy(kSegmentEraseClocks);
  } else {
    ++counters_.words_programmed;
    if (supply) Program(flash, word_address, data, completion);
    StartBusy(kWordProgramClocks);
  }
}

void FlashController::SetJtagAccess(bool enabled) {
  jtag_access_ = enabled;
  // Either half of the generator's input can start or end an operation, so both setters pass on
  // the current pair.
  Handle(generator_.Write(access_register_, jtag_access_));
}

void FlashController::SetAccessRegister(std::uint16_t value) {
  access_register_ = value;
  Handle(generator_.Write(access_register_, jtag_access_));
}

void FlashController::Handle(const FlashGenerator::Event& event) {
  using Kind = FlashGenerator::Event::Kind;
  // The segment an erase works on is the one the address bus points into as it starts.
  if (event.kind == Kind::kStarted) erase_address_ = env_.JtagAddressBus();
  if (event.kind == Kind::kFinished) Finish(event);
}

void FlashController::Finish(const FlashGenerator::Event& event) {
  const bool supply = env_.SupplyForProgramming();
  // `needed` is filled in for each operation below, and must be set before Complete() or Of() is
  // asked.
  Completion completion{event.cycles, 0, false};
  switch (event.op) {
    case FlashOperation::kProgram: {
      // Programming uses the latched word once.
      const auto latch = latch_;
      latch_.reset();
      auto* memory = latch ? MemoryAt(latch->address) : nullptr;
      completion.needed = timing_.program_cycles;
      // With no latched word, an address outside the flash, or memory of the other kind, nothing
      // is programmed. The latch is used up even so.
      if (!memory || memory->Information() != event.information) {
        ++counters_.incomplete_operations;
        return;
      }
      ++counters_.words_programmed;
      if (!supply || !completion.Complete()) ++counters_.incomplete_operations;
      if (supply) Program(*memory, latch->address, latch->data, completion);
      return;
    }
    case FlashOperation::kSegmentErase: {
      // The address was saved when the erase started, so the address bus may have moved on since
      // then.
      auto* memory = MemoryAt(erase_address_);
      completion.needed = timing_.segment_erase_cycles;
      if (!memory || memory->Information() != event.information) {
        ++counters_.incomplete_operations;
        return;
      }
      ++counters_.segment_erases;
      if (!supply || !completion.Complete()) ++counters_.incomplete_operations;
      if (supply) EraseSegment(*memory, erase_address_, completion);
      return;
    }
    case FlashOperation::kMassErase:
      completion.needed = timing_.mass_erase_cycles;
      CountMassErase(event.information);
      if (!supply || !completion.Complete()) ++counters_.incomplete_operations;
      if (supply) EraseAll(event.information, completion);
      return;
  }
}

void FlashController::CountMassErase(bool information) {
  if (information) {
    ++counters_.mass_erases_info;
  } else {
    ++counters_.mass_erases_main;
  }
}

void FlashController::Program(FlashMemory& memory, std::uint16_t address, std::uint16_t data,
                              const Completion& completion) {
  const auto old = memory.WordAt(address);
  // Programming only turns 1s into 0s. With old 0xFFF0 and data 0xFF0F, to_clear is 0x00F0 and the
  // full result 0xFF00. Half completed, only the two lowest of those bits clear, giving 0xFFC0.
  const auto to_clear = static_cast<std::uint16_t>(old & ~data);
  const auto cleared =
      LowestBits(to_clear, completion.Of(static_cast<std::uint64_t>(std::popcount(to_clear))));
  auto now = static_cast<std::uint16_t>(old & ~cleared);
  // The stuck bit is forced to 1 after the clearing, whatever the data asks for. Callers pass an
  // even word address, so the configured address has to be even to match.
  if (timing_.stuck_bit && timing_.stuck_bit->address == address) {
    now = static_cast<std::uint16_t>(now | (1u << timing_.stuck_bit->bit));
  }
  memory.SetWord(address, now);
}

void FlashController::EraseSegment(FlashMemory& memory, std::uint16_t address,
                                   const Completion& completion) {
  const auto& area = memory.Area();
  const std::uint32_t segment = memory.SegmentSize();
  // Rounds down to the start of the segment, counted from the area's start: start 0x1000, segment
  // size 0x80 and address 0x10C5 give 0x1080. The address must lie inside the memory.
  const std::uint32_t start = area.start + (address - area.start) / segment * segment;
  // A partial erase works upward from the segment's start, so the words at its end keep their old
  // contents.
  const auto words = completion.Of(segment / 2);
  for (std::uint32_t i = 0; i < words; ++i) {
    memory.SetWord(static_cast<std::uint16_t>(start + 2 * i), kErasedWord);
  }
}

void FlashController::EraseAll(bool information, const Completion& completion) {
  for (auto* m : memories_) {
    if (m->Information() != information) continue;
    const auto& area = m->Area();
    for (std::uint32_t s = 0; s < area.count; ++s) {
      // The same completion applies to each segment, so a short mass erase leaves a remainder in
      // every one of them instead of sparing the last segments.
      EraseSegment(*m, static_cast<std::uint16_t>(area.start + s * area.length), completion);
    }
  }
}

}  // namespace zora::sim
