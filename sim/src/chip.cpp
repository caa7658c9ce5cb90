#include "zora/sim/chip.h"

#include <algorithm>
#include <cstdio>

#include "zora/sim/cpu_core.h"

namespace zora::sim {

namespace {

constexpr std::uint64_t kPsPerUs = 1'000'000;
constexpr std::uint64_t kPsPerSecond = 1'000'000'000'000;
constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::uint8_t kRamAtPowerOn = 0x00;
constexpr std::size_t kSr = 2;

std::uint16_t LastAddress(const MemoryArea& area) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(area.End(), kAddressSpace) - 1);
}

}  // namespace

std::string_view CpuModeName(CpuMode mode) {
  switch (mode) {
    case CpuMode::kOff:
      return "off";
    case CpuMode::kRunning:
      return "running";
    case CpuMode::kJtag:
      return "under JTAG control";
    case CpuMode::kJtagHalted:
      return "halted by JTAG";
  }
  return "?";
}

Chip::Chip(const ChipModel& model, std::unique_ptr<CpuCore> core)
    : model_(model),
      core_(core ? std::move(core) : std::make_unique<Zora16Core>()),
      watchdog_(*this, timers_),
      flash_(*this, *this, timers_, model.flash),
      clock_(model.clock, model.dco_hz),
      id_block_(model.id_address, model.id_block),
      port_(*this, model.jtag_version, model.jtag_id),
      fuse_blown_(model.fuse_blown) {
  bus_.Attach(peripheral_registers_, RegisterFile::kFirst, RegisterFile::kLast);
  AddPeripheral(watchdog_);
  AddPeripheral(flash_);
  AddPeripheral(clock_);
  // RST/NMI is active low: the chip leaves reset on the rising edge.
  pins_.reset.Listen([this](const DrivenPin& before, const DrivenPin& now) {
    if (!before.High() && now.High()) Puc(PucCause::kResetPin);
  });
  for (const auto& area : model_.memory) {
    if (area.Size() == 0 || area.start >= kAddressSpace) continue;
    std::unique_ptr<MemoryDevice> device;
    if (IsFlash(area.kind)) {
      auto flash = std::make_unique<FlashMemory>(area, flash_);
      flash_.AddMemory(*flash);
      device = std::move(flash);
    } else if (area.kind == MemoryKind::kEprom || area.kind == MemoryKind::kOtp) {
      device = std::make_unique<OtpMemory>(area, *this);
    } else {
      device = std::make_unique<MemoryDevice>(
          area, area.kind == MemoryKind::kRam ? kRamAtPowerOn : kErasedByte);
    }
    bus_.Attach(*device, area.start, LastAddress(area));
    memories_.push_back(std::move(device));
  }
  // Mask ROM parts carry the identification block in the ROM itself; the others in a boot ROM
  // of their own, which sits on top of whatever else the map has there.
  auto* rom = MemoryAt(model_.id_address);
  if (rom != nullptr && rom->Area().kind == MemoryKind::kRom) {
    for (std::size_t i = 0; i < kIdBlockSize; ++i) {
      rom->Store(static_cast<std::uint16_t>(model_.id_address + i), model_.id_block[i]);
    }
  } else {
    bus_.Attach(id_block_, model_.id_address,
                static_cast<std::uint16_t>(model_.id_address + kIdBlockSize - 1));
  }
}

void Chip::AddPeripheral(Peripheral& peripheral) {
  bus_.Attach(peripheral, peripheral.First(), peripheral.Last());
  peripherals_.push_back(&peripheral);
}

// ---- supply and time ----

void Chip::SetPowered(bool on) {
  if (on == powered_) return;
  powered_ = on;
  if (!on) {
    cpu_.mode = CpuMode::kOff;
    return;
  }
  port_.PowerOnReset();
  cpu_.mode = CpuMode::kRunning;
  Puc(PucCause::kPowerOn);
}

std::uint32_t Chip::CpuClockHz() const { return clock_.MclkHz(registers_.r[kSr]); }

void Chip::AdvanceTo(std::uint64_t us) {
  const std::uint64_t target = us * kPsPerUs;
  if (target <= timers_.Ps()) return;
  if (powered_ && cpu_.mode == CpuMode::kRunning) Run(target);
  // What is left is less than one cycle of a running CPU; it waits for the next call. A
  // stopped CPU spends nothing.
  if (!powered_ || cpu_.mode != CpuMode::kRunning) PassTime(target);
}

void Chip::PassTime(std::uint64_t ps) {
  for (auto next = timers_.NextTime(); next && *next <= ps; next = timers_.NextTime()) {
    timers_.SetTime(std::max(*next, timers_.Ps()));
    timers_.FireDue();
  }
  timers_.SetTime(ps);
}

void Chip::Run(std::uint64_t target_ps) {
  while (powered_ && cpu_.mode == CpuMode::kRunning) {
    timers_.FireDue();
    // The clock is looked at anew for every slice: the CPU may have set it.
    const std::uint64_t period = std::max<std::uint64_t>(1, kPsPerSecond / CpuClockHz());
    std::uint64_t slice = (target_ps - timers_.Ps()) / period;
    if (slice == 0) break;
    const bool fine = fine_cycles_left_ > 0 || timers_.ShortSlices();
    slice = std::min(slice, fine ? kFineSliceCycles : kSliceCycles);
    // Slices end where a peripheral needs the core: a reset lands on its cycle, and the CPU
    // sees a peripheral's state change when it happens.
    if (const auto due = timers_.CyclesUntilDue(period)) {
      slice = std::min(slice, std::max<std::uint64_t>(*due, 1));
    }
    reset_happened_ = false;
    in_slice_ = true;
    CpuContext context{bus_, registers_, reset_happened_};
    const auto used = std::clamp<std::uint64_t>(core_->Run(context, slice), 1, slice);
    in_slice_ = false;
    timers_.Advance(used, used * period);
    fine_cycles_left_ -= std::min(fine_cycles_left_, used);
    cpu_.pc = registers_.r[kPc];
    if (pending_puc_) {
      // The core's own access reset the chip; it starts afresh from here.
      const PucCause cause = *pending_puc_;
      pending_puc_.reset();
      ApplyPuc(cause);
    }
  }
}

// ---- resets and the CPU ----

void Chip::Puc(PucCause cause) {
  if (!powered_) return;
  if (in_slice_) {
    // From the core's own bus access: the core returns at once, and nothing more of its slice
    // reaches the bus.
    reset_happened_ = true;
    if (!pending_puc_) pending_puc_ = cause;
    return;
  }
  ApplyPuc(cause);
}

void Chip::ApplyPuc(PucCause cause) {
  ++puc_count_;
  ++puc_by_cause_[static_cast<std::size_t>(cause)];
  last_puc_cause_ = cause;
  for (Peripheral* p : peripherals_) p->Reset();
  // The status register is cleared at once (low-power and clock bits with it), also for a CPU
  // that JTAG holds and will start somewhere else; the PC waits for the vector.
  registers_.r[kSr] = 0;
  cpu_.vector_fetch_pending = true;
  halt_phase_ = false;
  if (cpu_.mode == CpuMode::kJtagHalted) cpu_.mode = CpuMode::kJtag;
  if (cpu_.mode == CpuMode::kRunning) FetchVector();
}

void Chip::FetchVector() {
  registers_ = CpuRegisters{};
  registers_.r[kPc] = bus_.ReadWord(kResetVectorAddress);
  registers_.r[kSr] = 0;
  cpu_.pc = registers_.r[kPc];
  cpu_.started_at = cpu_.pc;
  cpu_.vector_fetch_pending = false;
  fine_cycles_left_ = kFineCyclesAfterStart;
}

void Chip::TakeCpu() {
  if (powered_ && cpu_.mode == CpuMode::kRunning) cpu_.mode = CpuMode::kJtag;
}

void Chip::ReleaseCpu() {
  if (!cpu_.UnderJtag()) return;
  cpu_.mode = CpuMode::kRunning;
  if (cpu_.vector_fetch_pending) {
    FetchVector();
  } else {
    cpu_.started_at = cpu_.pc;
    fine_cycles_left_ = kFineCyclesAfterStart;
  }
}

bool Chip::LoadPc(std::uint16_t address) {
  if (!cpu_.UnderJtag()) return false;
  registers_.r[kPc] = address;
  cpu_.pc = address;
  cpu_.vector_fetch_pending = false;
  cpu_.mode = CpuMode::kJtag;
  return true;
}

void Chip::TclkRise(bool halt, std::uint16_t instruction) {
  flash_.OnTclkCycle();
  if (!cpu_.UnderJtag()) return;
  if (!halt) {
    cpu_.mode = CpuMode::kJtag;
    return;
  }
  if (cpu_.mode == CpuMode::kJtag) {
    cpu_.mode = CpuMode::kJtagHalted;
    halt_address_ = cpu_.pc;
    halt_instruction_ = instruction;
    halt_phase_ = false;
  } else if (halt_instruction_ == kJumpToSelf) {
    // `jmp $` alternates between fetching itself and its offset word.
    halt_phase_ = !halt_phase_;
  }
}

std::uint16_t Chip::CapturedAddress() const {
  if (cpu_.vector_fetch_pending) return model_.reset_fetch_address;
  if (cpu_.mode == CpuMode::kJtagHalted && halt_instruction_ == kJumpToSelf) {
    return static_cast<std::uint16_t>(halt_address_ + (halt_phase_ ? 2 : 0));
  }
  return cpu_.pc;
}

CpuState Chip::Cpu() const {
  CpuState state = cpu_;
  state.captured_address = CapturedAddress();
  state.cycles_run = timers_.Cycle();
  return state;
}

WatchdogState Chip::WatchdogStatus() const {
  return {watchdog_.Held(), watchdog_.Control(), watchdog_.Count()};
}

// ---- JTAG's way into the chip ----

std::uint16_t Chip::JtagRead(std::uint16_t address, Width width) {
  ++stats_.jtag_reads;
  const auto id = model_.id_address;
  if (address >= id && address < id + kIdBlockSize) {
    ++stats_.id_word_reads[static_cast<std::size_t>(address - id) / 2];
  }
  return bus_.Read(address, width);
}

void Chip::JtagWrite(std::uint16_t address, std::uint16_t value, Width width) {
  ++stats_.jtag_writes;
  bus_.Write(address, value, width);
}

std::uint16_t Chip::FuseValue() {
  ++stats_.fuse_reads;
  return model_.fuse_value;
}

// ---- flash, EPROM, OTP and the fuse ----

std::uint32_t Chip::FlashSourceHz(std::uint8_t source) const {
  // Source 0 is ACLK; MCLK and SMCLK both run from the DCO here.
  return source == 0 ? clock_.AclkHz() : CpuClockHz();
}

bool Chip::SupplyForProgramming() const {
  return !supply_mv_ || *supply_mv_ + kSupplyMarginMv >= model_.vcc_flash_min_mv;
}

std::uint32_t Chip::VppOnProgrammingPin() const {
  const ProgrammingVoltage& vpp = pins_.vpp.Get();
  const bool on_pin =
      model_.programming_pin != ProgrammingPin::kNone && vpp.pin == model_.programming_pin;
  return on_pin ? vpp.millivolts : 0;
}

void Chip::OnOtpWrite(MemoryDevice& memory, std::uint16_t address, std::uint16_t value,
                      Width width) {
  // Outside the adapter's programming command the bus cannot program these memories.
  if (!pins_.programming_pulse.Get()) return;
  const std::uint64_t vpp = VppOnProgrammingPin();
  const std::uint64_t vprog = model_.vprog_mv;
  const bool level_right = vprog != 0 && vpp * 100 >= vprog * (100 - kVprogTolerancePercent) &&
                           vpp * 100 <= vprog * (100 + kVprogTolerancePercent);
  if (!level_right) {
    ++programming_.otp_words_refused;
    return;
  }
  ++programming_.otp_words_programmed;
  auto program = [&](std::uint16_t a, std::uint8_t bits) {
    memory.Store(a, static_cast<std::uint8_t>(memory.Fetch(a) & bits));
  };
  program(address, static_cast<std::uint8_t>(value & 0xFF));
  if (width == Width::kWord) {
    program(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
  }
}

bool Chip::FusePulse() {
  ++programming_.fuse_pulses;
  const std::uint64_t vpp = VppOnProgrammingPin();
  const std::uint64_t vfuse = model_.vfuse_mv;
  if (powered_ && model_.has_fuse && vfuse != 0 && vpp * 100 >= vfuse * kVfuseMinimumPercent) {
    fuse_blown_ = true;
  }
  return fuse_blown_;
}

ProgrammingCounters Chip::Programming() const {
  ProgrammingCounters counters = programming_;
  counters.flash = flash_.Counters();
  return counters;
}

// ---- inspection and loading ----

std::uint16_t Chip::PeekWord(std::uint16_t address) { return bus_.ReadWord(address); }

std::uint8_t Chip::PeekByte(std::uint16_t address) {
  return static_cast<std::uint8_t>(bus_.Read(address, Width::kByte));
}

MemoryDevice* Chip::MemoryAt(std::uint32_t address) const {
  for (const auto& m : memories_) {
    if (m->Contains(address)) return m.get();
  }
  return nullptr;
}

bool Chip::LoadMemory(std::uint16_t address, std::span<const std::uint8_t> bytes,
                      std::string* error) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto a = address + i;
    if (a >= kAddressSpace || MemoryAt(static_cast<std::uint32_t>(a)) == nullptr) {
      if (error) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "address 0x%05zX is not memory of chip %s", a,
                      model_.name.c_str());
        *error = buf;
      }
      return false;
    }
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto a = static_cast<std::uint16_t>(address + i);
    MemoryAt(a)->Store(a, bytes[i]);
  }
  return true;
}

}  // namespace zora::sim
