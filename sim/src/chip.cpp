#include "zora/sim/chip.h"

#include <algorithm>
#include <cstdio>

namespace zora::sim {

namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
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
      core_(core ? std::move(core) : std::make_unique<IdleCore>()),
      watchdog_(*this),
      flash_(*this),
      clock_(model.clock, model.cpu_clock_hz),
      id_block_(model.id_address, model.id_block),
      port_(*this, model.jtag_version, model.jtag_id),
      fuse_blown_(model.fuse_blown) {
  bus_.Attach(peripheral_registers_, RegisterFile::kFirst, RegisterFile::kLast);
  bus_.Attach(clock_, clock_.First(), clock_.Last());
  bus_.Attach(watchdog_, Watchdog::kAddress, Watchdog::kAddress + 1);
  bus_.Attach(flash_, FlashController::kFctl1, FlashController::kLast);
  for (const auto& area : model_.memory) {
    if (area.Size() == 0 || area.start >= kAddressSpace) continue;
    std::unique_ptr<MemoryDevice> device;
    if (IsFlash(area.kind)) {
      device = std::make_unique<FlashMemory>(area, flash_);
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

void Chip::AdvanceTo(std::uint64_t us) {
  const std::uint64_t hz = clock_.CpuClockHz();
  // Split so that the product cannot overflow however long the simulator runs.
  const std::uint64_t target = (us / kMicrosecondsPerSecond) * hz +
                               (us % kMicrosecondsPerSecond) * hz / kMicrosecondsPerSecond;
  if (target <= clock_cycles_) return;
  const auto delta = target - clock_cycles_;
  clock_cycles_ = target;
  if (powered_ && cpu_.mode == CpuMode::kRunning) Run(delta);
}

void Chip::Run(std::uint64_t cycles) {
  while (cycles > 0 && cpu_.mode == CpuMode::kRunning) {
    // Slices end where the watchdog runs out, so that its reset lands on its cycle.
    std::uint64_t slice = cycles;
    if (!watchdog_.Held()) slice = std::min(slice, watchdog_.CyclesLeft());
    reset_happened_ = false;
    CpuContext context{bus_, registers_, reset_happened_};
    const auto used = std::clamp<std::uint64_t>(core_->Run(context, slice), 1, slice);
    cycles -= used;
    cpu_.cycles_run += used;
    cpu_.pc = registers_.r[kPc];
    if (reset_happened_) continue;  // the core's own access reset the chip; it starts afresh
    watchdog_.Tick(used);
  }
}

// ---- resets and the CPU ----

void Chip::Puc(PucCause cause) {
  if (!powered_) return;
  ++puc_count_;
  ++puc_by_cause_[static_cast<std::size_t>(cause)];
  last_puc_cause_ = cause;
  reset_happened_ = true;
  watchdog_.Reset();
  flash_.Reset();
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
  cpu_.vector_fetch_pending = false;
}

void Chip::TakeCpu() {
  if (powered_ && cpu_.mode == CpuMode::kRunning) cpu_.mode = CpuMode::kJtag;
}

void Chip::ReleaseCpu() {
  if (!cpu_.UnderJtag()) return;
  cpu_.mode = CpuMode::kRunning;
  if (cpu_.vector_fetch_pending) FetchVector();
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
