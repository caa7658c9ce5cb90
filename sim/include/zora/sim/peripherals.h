// The chip's bus devices: its memories, the identification block, the peripheral register file,
// the watchdog, the flash controller and the clock registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zora/sim/bus.h"
#include "zora/sim/chip_model.h"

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

// What a bus write into flash turns into. The flash controller implements it; until the
// programming model exists it leaves the flash as it is.
class FlashWriteHook {
 public:
  virtual ~FlashWriteHook() = default;
  virtual void OnFlashWrite(MemoryDevice& flash, std::uint16_t address, std::uint16_t value,
                            Width width) = 0;
};

// Main or information flash: read on the bus, writes handed to the flash controller.
class FlashMemory final : public MemoryDevice {
 public:
  FlashMemory(const MemoryArea& area, FlashWriteHook& hook)
      : MemoryDevice(area, 0xFF), hook_(hook) {}
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    hook_.OnFlashWrite(*this, address, value, width);
  }
  std::uint32_t SegmentSize() const { return Area().length; }

 private:
  FlashWriteHook& hook_;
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
//   after 32768 CPU cycles.
class Watchdog final : public BusDevice {
 public:
  static constexpr std::uint16_t kAddress = 0x0120;
  static constexpr std::uint16_t kPassword = 0x5A00;
  static constexpr std::uint16_t kReadSignature = 0x6900;
  static constexpr std::uint16_t kHold = 0x0080;
  static constexpr std::uint16_t kCounterClear = 0x0008;
  static constexpr std::uint64_t kTimeoutCycles = 32768;

  explicit Watchdog(ResetLine& reset) : reset_(reset) {}
  std::string_view Name() const override { return "watchdog"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

  void Reset();
  bool Held() const { return (control_ & kHold) != 0; }
  std::uint16_t Control() const { return static_cast<std::uint16_t>(kReadSignature | control_); }
  std::uint64_t Count() const { return count_; }
  // CPU cycles until it runs out; only meaningful while it is not held.
  std::uint64_t CyclesLeft() const { return kTimeoutCycles - count_; }
  // Counts CPU cycles (at most CyclesLeft()); resets the chip when it runs out.
  void Tick(std::uint64_t cycles);

 private:
  ResetLine& reset_;
  std::uint8_t control_ = 0;
  std::uint64_t count_ = 0;
};

// Flash controller: FCTL1 0x0128, FCTL2 0x012A, FCTL3 0x012C.
//   write: high byte 0xA5, else PUC.  read: high byte 0x96.
//   FCTL1 bit 1 erase, bit 2 mass erase, bit 6 write; FCTL2 clock divider (bits 0-5) and source
//   (bits 6-7); FCTL3 bit 0 busy (read only), bit 4 lock (set by every PUC).
// It also holds the JTAG side of the flash: whether the test register gives flash access to
// JTAG, and the flash access register (instruction 0x19). Programming and erasing through
// either path are not modelled yet: writes into flash leave it unchanged, and these hooks only
// keep their values for that model to act on.
class FlashController final : public BusDevice, public FlashWriteHook {
 public:
  static constexpr std::uint16_t kFctl1 = 0x0128;
  static constexpr std::uint16_t kFctl2 = 0x012A;
  static constexpr std::uint16_t kFctl3 = 0x012C;
  static constexpr std::uint16_t kLast = 0x012D;
  static constexpr std::uint16_t kPassword = 0xA500;
  static constexpr std::uint16_t kReadSignature = 0x9600;
  static constexpr std::uint16_t kErase = 0x0002;
  static constexpr std::uint16_t kMassErase = 0x0004;
  static constexpr std::uint16_t kWrite = 0x0040;
  static constexpr std::uint16_t kBusy = 0x0001;
  static constexpr std::uint16_t kLock = 0x0010;
  // After a PUC: nothing selected, divider 2 from clock source 1, locked.
  static constexpr std::uint8_t kFctl2AfterReset = 0x42;

  explicit FlashController(ResetLine& reset) : reset_(reset) {}
  std::string_view Name() const override { return "flash controller"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;
  void OnFlashWrite(MemoryDevice& flash, std::uint16_t address, std::uint16_t value,
                    Width width) override;

  void Reset();
  bool Locked() const { return (fctl3_ & kLock) != 0; }
  std::uint16_t Fctl1() const { return static_cast<std::uint16_t>(kReadSignature | fctl1_); }
  std::uint16_t Fctl2() const { return static_cast<std::uint16_t>(kReadSignature | fctl2_); }
  std::uint16_t Fctl3() const { return static_cast<std::uint16_t>(kReadSignature | fctl3_); }

  // JTAG side.
  void SetJtagAccess(bool enabled) { jtag_access_ = enabled; }
  bool JtagAccess() const { return jtag_access_; }
  void SetAccessRegister(std::uint16_t value) { access_register_ = value; }
  std::uint16_t AccessRegister() const { return access_register_; }
  // One TCLK cycle: the clock of the timing generator while flash access through JTAG runs.
  void OnTclkCycle() { ++tclk_cycles_; }
  std::uint64_t TclkCycles() const { return tclk_cycles_; }
  std::uint64_t IgnoredWrites() const { return ignored_writes_; }

 private:
  ResetLine& reset_;
  std::uint8_t fctl1_ = 0;
  std::uint8_t fctl2_ = kFctl2AfterReset;
  std::uint8_t fctl3_ = kLock;
  bool jtag_access_ = false;
  std::uint16_t access_register_ = 0;
  std::uint64_t tclk_cycles_ = 0;
  std::uint64_t ignored_writes_ = 0;
};

// The clock module's registers (basic clock 0x0056-0x0058 or FLL 0x0050-0x0054), plain
// registers for now: the CPU runs at the chip model's fixed rate whatever they hold.
class ClockRegisters final : public BusDevice {
 public:
  static constexpr std::uint16_t kFllFirst = 0x0050;
  static constexpr std::uint16_t kFllLast = 0x0054;
  static constexpr std::uint16_t kBasicFirst = 0x0056;
  static constexpr std::uint16_t kBasicLast = 0x0058;

  ClockRegisters(ClockSystem kind, std::uint32_t cpu_clock_hz)
      : kind_(kind), cpu_clock_hz_(cpu_clock_hz) {}
  std::string_view Name() const override { return "clock"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

  ClockSystem Kind() const { return kind_; }
  std::uint16_t First() const { return kind_ == ClockSystem::kFll ? kFllFirst : kBasicFirst; }
  std::uint16_t Last() const { return kind_ == ClockSystem::kFll ? kFllLast : kBasicLast; }
  std::uint32_t CpuClockHz() const { return cpu_clock_hz_; }

 private:
  ClockSystem kind_;
  std::uint32_t cpu_clock_hz_;
  std::array<std::uint8_t, kBasicLast - kFllFirst + 1> bytes_{};
};

}  // namespace zora::sim
