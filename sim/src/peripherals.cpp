/*
 * Provides the byte and word access rules shared by the simulated bus devices, along with plain
 * memory, the identification block, the register file and the watchdog. Words are put together low
 * byte first. The watchdog does not count cycle by cycle: it stores a count and the cycle it was
 * valid at, and lets the timer queue signal the time-out. Its control_ and count_ must therefore
 * be settled before Restart sets the timer.
 */
#include "zora/sim/peripherals.h"

namespace zora::sim {

namespace {

constexpr std::uint16_t kHighByte = 0xFF00;
constexpr std::uint16_t kLowByte = 0x00FF;

std::uint8_t Low(std::uint16_t w) { return static_cast<std::uint8_t>(w & kLowByte); }
std::uint8_t High(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }
std::uint16_t Word(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::uint16_t>(low | high << 8);
}

}  // namespace

std::string_view PucCauseName(PucCause cause) {
  switch (cause) {
    case PucCause::kPowerOn:
      return "power-on";
    case PucCause::kJtagControl:
      return "JTAG control register";
    case PucCause::kJtagTest:
      return "JTAG test register";
    case PucCause::kResetPin:
      return "RST/NMI";
    case PucCause::kWatchdogTime:
      return "watchdog time-out";
    case PucCause::kWatchdogKey:
      return "watchdog key";
    case PucCause::kFlashKey:
      return "flash key";
  }
  return "?";
}

std::uint16_t WordOfByteWrite(std::uint16_t value) { return value & kLowByte; }

// An odd address selects the upper half: from 0x1234, an even address reads 0x34 and an odd one
// 0x12.
std::uint16_t ByteOfWordRead(std::uint16_t address, std::uint16_t word) {
  return (address & 1) ? High(word) : Low(word);
}

// ---- memory ----

MemoryDevice::MemoryDevice(const MemoryArea& area, std::uint8_t fill)
    : area_(area), fill_(fill), bytes_(area.Size(), fill) {}

std::uint8_t MemoryDevice::Fetch(std::uint16_t address) const {
  // Addresses outside the area read as the fill value, so a word read that runs over the end gets
  // fill for its upper byte.
  return Contains(address) ? bytes_[address - area_.start] : fill_;
}

void MemoryDevice::Store(std::uint16_t address, std::uint8_t value) {
  if (Contains(address)) bytes_[address - area_.start] = value;
}

std::uint16_t MemoryDevice::Read(std::uint16_t address, Width width) {
  if (width == Width::kByte) return Fetch(address);
  return Word(Fetch(address), Fetch(static_cast<std::uint16_t>(address + 1)));
}

void MemoryDevice::Write(std::uint16_t address, std::uint16_t value, Width width) {
  if (area_.kind != MemoryKind::kRam) return;  // ROM, EPROM and OTP ignore bus writes
  Store(address, Low(value));
  if (width == Width::kWord) Store(static_cast<std::uint16_t>(address + 1), High(value));
}

std::uint16_t IdBlock::Read(std::uint16_t address, Width width) {
  auto byte = [&](std::uint32_t a) -> std::uint8_t {
    // Below the block the unsigned subtraction wraps to a very large offset, so the one comparison
    // rejects addresses on both sides.
    const auto offset = a - address_;
    return offset < bytes_.size() ? bytes_[offset] : 0xFF;
  };
  if (width == Width::kByte) return byte(address);
  return Word(byte(address), byte(address + 1u));
}

// ---- peripheral registers ----

std::uint16_t RegisterFile::Read(std::uint16_t address, Width width) {
  if (address > kLast) return kUnmappedWord;
  if (width == Width::kByte) return bytes_[address];
  return Word(bytes_[address], bytes_[address + 1u]);
}

void RegisterFile::Write(std::uint16_t address, std::uint16_t value, Width width) {
  if (address > kLast) return;
  bytes_[address] = Low(value);
  if (width == Width::kWord) bytes_[address + 1u] = High(value);
}

// ---- watchdog ----

void Watchdog::Reset() {
  control_ = 0;
  count_ = 0;
  Restart();
}

std::uint64_t Watchdog::Count() const {
  // count_ is the value at cycle since_. With count_ 100 and since_ 5000, a running watchdog reads
  // 400 at cycle 5300; a held one stays at 100.
  return Held() ? count_ : count_ + (timers_.Cycle() - since_);
}

void Watchdog::Restart() {
  since_ = timers_.Cycle();
  if (Held()) {
    timers_.Cancel(*this);
  } else {
    // Cycles already counted shorten the wait, so a count kept across a write does not gain a full
    // new period.
    timers_.AtCycle(*this, since_ + (kTimeoutCycles - count_));
  }
}

std::uint16_t Watchdog::Read(std::uint16_t address, Width width) {
  return width == Width::kByte ? ByteOfWordRead(address, Control()) : Control();
}

void Watchdog::Write(std::uint16_t, std::uint16_t value, Width width) {
  if (width == Width::kByte) value = WordOfByteWrite(value);
  // A byte write has a zero upper half here, and a wrong key leaves the count and the control
  // register unchanged.
  if ((value & kHighByte) != kPassword) {
    reset_.Puc(PucCause::kWatchdogKey);
    return;
  }
  // Count() has to run before control_ and since_ change, because it depends on whether the
  // watchdog was held until now.
  count_ = (value & kCounterClear) ? 0 : Count();
  // The clear bit acts once and is not stored, so it does not read back as set.
  control_ = static_cast<std::uint8_t>(Low(value) & ~kCounterClear);
  Restart();
}

}  // namespace zora::sim
