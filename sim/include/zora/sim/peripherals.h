// The chip's bus devices: its memories, the identification block, the peripheral register file
// and the watchdog. The flash is in flash.h, the clock module in clock_system.h.
//
// A peripheral module owns a range of the peripheral space and goes back to its reset state at
// every PUC; one with a time of its own keeps it through the chip's timer queue (timers.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zora/sim/bus.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/timers.h"

namespace zora::sim {

// Why the chip went through a PUC.
enum class PucCause : std::uint8_t {
  kPowerOn,
  kJtagControl,   // control signal register: power-on reset bit released
  kJtagTest,      // test register: reset request bit released
  kResetPin,      // rising edge on RST/NMI
  kWatchdogTime,  // the watchdog ran out
  kWatchdogKey,   // a write to WDTCTL without its password
  kFlashKey,      // a write to a flash controller register without its password
};
inline constexpr std::size_t kPucCauses = 7;
std::string_view PucCauseName(PucCause cause);

// What a peripheral uses to reset the chip.
class ResetLine {
 public:
  virtual ~ResetLine() = default;
  virtual void Puc(PucCause cause) = 0;
};

class Peripheral : public BusDevice {
 public:
  // The addresses it answers.
  virtual std::uint16_t First() const = 0;
  virtual std::uint16_t Last() const = 0;
  // Every PUC.
  virtual void Reset() = 0;
};

// Memory of one area of the chip model. RAM takes bus writes; every other kind keeps its
// contents against the bus and changes only through its programming path (the flash
// controller, the EPROM/OTP programming command), which reaches it with Store.
class MemoryDevice : public BusDevice {
 public:
  MemoryDevice(const MemoryArea& area, std::uint8_t fill);

  std::string_view Name() const override { return MemoryKindName(area_.kind); }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

  const MemoryArea& Area() const { return area_; }
  bool Contains(std::uint32_t address) const {
    return address >= area_.start && address < area_.End();
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  // Sets bytes directly: programming, loading a state file. Bytes outside the area are ignored.
  void Store(std::uint16_t address, std::uint8_t value);
  std::uint8_t Fetch(std::uint16_t address) const;
  std::uint8_t ErasedValue() const { return fill_; }

 private:
  MemoryArea area_;
  std::uint8_t fill_;
  std::vector<std::uint8_t> bytes_;
};

// What a bus write into EPROM or OTP turns into: the chip implements it, programming the word
// only inside the adapter's programming command and with the programming voltage right.
class OtpWriteHook {
 public:
  virtual ~OtpWriteHook() = default;
  virtual void OnOtpWrite(MemoryDevice& memory, std::uint16_t address, std::uint16_t value,
                          Width width) = 0;
};

// EPROM or OTP: read only on the bus; writes go to the hook.
class OtpMemory final : public MemoryDevice {
 public:
  OtpMemory(const MemoryArea& area, OtpWriteHook& hook) : MemoryDevice(area, 0xFF), hook_(hook) {}
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    hook_.OnOtpWrite(*this, address, value, width);
  }

 private:
  OtpWriteHook& hook_;
};

// The 16 bytes at the identification address. Read only.
class IdBlock final : public BusDevice {
 public:
  IdBlock(std::uint16_t address, const std::array<std::uint8_t, kIdBlockSize>& bytes)
      : address_(address), bytes_(bytes) {}
  std::string_view Name() const override { return "identification"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t, std::uint16_t, Width) override {}
  std::uint16_t Address() const { return address_; }

 private:
  std::uint16_t address_;
  std::array<std::uint8_t, kIdBlockSize> bytes_;
};

// Peripheral space 0x0000-0x01FF: byte registers below 0x0100, word registers from there. A
// register that no peripheral model claims keeps what was written to it.
class RegisterFile final : public BusDevice {
 public:
  static constexpr std::uint16_t kFirst = 0x0000;
  static constexpr std::uint16_t kLast = 0x01FF;
  static constexpr std::uint16_t kWordRegisters = 0x0100;

  std::string_view Name() const override { return "registers"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

 private:
  std::array<std::uint8_t, kLast + 1> bytes_{};
};

// Word peripherals see a byte write as a word write whose high byte is 0 (so a byte write to a
// password-protected register is a key violation), and a byte read as the addressed half.
std::uint16_t WordOfByteWrite(std::uint16_t value);
std::uint16_t ByteOfWordRead(std::uint16_t address, std::uint16_t word);

// Watchdog timer, WDTCTL at 0x0120.
//   write: high byte 0x5A (the password), else PUC.  read: high byte 0x69.
//   bit 7 HOLD stops it; bit 3 clears its counter (reads 0). A running watchdog resets the chip
//   after 32768 CPU cycles: it registers that cycle with the timer queue.
class Watchdog final : public Peripheral, public Timed {
 public:
  static constexpr std::uint16_t kAddress = 0x0120;
  static constexpr std::uint16_t kPassword = 0x5A00;
  static constexpr std::uint16_t kReadSignature = 0x6900;
  static constexpr std::uint16_t kHold = 0x0080;
  static constexpr std::uint16_t kCounterClear = 0x0008;
  static constexpr std::uint64_t kTimeoutCycles = 32768;

  Watchdog(ResetLine& reset, TimerQueue& timers) : reset_(reset), timers_(timers) {}
  std::string_view Name() const override { return "watchdog"; }
  std::uint16_t First() const override { return kAddress; }
  std::uint16_t Last() const override { return kAddress + 1; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

  void Reset() override;
  bool Held() const { return (control_ & kHold) != 0; }
  std::uint16_t Control() const { return static_cast<std::uint16_t>(kReadSignature | control_); }
  // CPU cycles counted towards the time-out.
  std::uint64_t Count() const;

  // Timed: the time-out.
  void OnDue() override { reset_.Puc(PucCause::kWatchdogTime); }

 private:
  // Counts on from `count_` at the queue's cycle of now, or stops while held.
  void Restart();

  ResetLine& reset_;
  TimerQueue& timers_;
  std::uint8_t control_ = 0;
  std::uint64_t count_ = 0;  // at cycle `since_`
  std::uint64_t since_ = 0;
};

}  // namespace zora::sim
