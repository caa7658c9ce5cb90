// The chip's JTAG port: a small state machine whose transition function is Apply, one JTAG
// record (TCLK level, kind, value) at a time, as the adapter clocks it out.
//
// State: the instruction register (the last kind-3 record), the TCLK level, whether the adapter
// drives the lines, and the data registers the instructions select:
//
//   IR    register                 shift in                          shift out
//   0x13  control signals, 16 bit  new value                         old value
//   0x15  release                  - (the instruction itself releases the CPU)
//   0x11  test register, 8 bit     new value                         old value
//   0x19  flash access, 16 bit     new value                         old value
//   0x29  configuration fuses      ignored                           the fuse value
//   0x41  data bus                 value on the bus (an instruction  old value
//                                  for a held CPU)
//   0x83  address bus              new address                       old address
//   0x84  address capture          ignored                           the address the CPU presents
//   0x85  data to address          with R/W = write: written to the  contents at the bus address
//                                  bus address
//
// Every record first sets TCLK to its level (0 to 1 is a rising edge). Kind 5 is one full TCLK
// pulse, kind 2 with n > 0 n cycles, kind 2 with 0 only the level. A kind-1 (8-bit) shift into a
// 16-bit register replaces its low byte; a 16-bit shift into the 8-bit test register keeps the
// low byte. The result of a shift is the register's contents before it; an instruction shift
// answers the port's identification, a clock record 0. An instruction without a register here
// leaves a data shift without effect, answering 0.
//
// Control signal bits: 0 R/W (1 read), 3 CPU halted, 4 byte access, 9 JTAG takes the CPU (bit 10
// on version 2 ports), 11 power-on reset held. Test register bits: 5 JTAG owns the CPU, 3 reset
// request, 1 flash access through JTAG (bit 2 on version 2 ports).
//
// A PUC follows when control bit 11 or test bit 3 goes from 1 to 0. A write of the control
// register with the take-control bit, or of the test register with bit 5, stops the CPU under
// JTAG control; instruction 0x15 releases it and clears the control register's take-control and
// halt bits. On a TCLK rising edge with the halt bit set, a CPU under JTAG control executes the
// data bus value as its instruction (halted); with the bit clear it stops again.
//
// The port answers only while it is powered and its lines are on; otherwise every shift answers
// 0xFFFF (TDO floats high) and nothing changes. A blown fuse cuts the port from the chip: every
// shift answers 0x5555 and nothing changes.
#pragma once

#include <cstdint>

#include "zora/sim/bus.h"
#include "zora/sim/peripherals.h"

namespace zora::sim {

namespace jtag {
// Record kinds.
inline constexpr std::uint8_t kShift16 = 0;
inline constexpr std::uint8_t kShift8 = 1;
inline constexpr std::uint8_t kClock = 2;
inline constexpr std::uint8_t kInstruction = 3;
inline constexpr std::uint8_t kPulse = 5;

// Instructions.
inline constexpr std::uint8_t kIrTest = 0x11;
inline constexpr std::uint8_t kIrControl = 0x13;
inline constexpr std::uint8_t kIrRelease = 0x15;
inline constexpr std::uint8_t kIrFlashAccess = 0x19;
inline constexpr std::uint8_t kIrFuses = 0x29;
inline constexpr std::uint8_t kIrDataBus = 0x41;
inline constexpr std::uint8_t kIrAddressBus = 0x83;
inline constexpr std::uint8_t kIrAddressCapture = 0x84;
inline constexpr std::uint8_t kIrDataToAddress = 0x85;
inline constexpr std::uint8_t kIrAfterReset = 0xFF;  // bypass

// Control signal register.
inline constexpr std::uint16_t kControlRead = 0x0001;
inline constexpr std::uint16_t kControlHalt = 0x0008;
inline constexpr std::uint16_t kControlByte = 0x0010;
inline constexpr std::uint16_t kControlTakeCpu = 0x0200;
inline constexpr std::uint16_t kControlTakeCpuV2 = 0x0400;
inline constexpr std::uint16_t kControlPorHold = 0x0800;

// Test register.
inline constexpr std::uint8_t kTestFlashAccess = 0x02;
inline constexpr std::uint8_t kTestFlashAccessV2 = 0x04;
inline constexpr std::uint8_t kTestResetRequest = 0x08;
inline constexpr std::uint8_t kTestOwnCpu = 0x20;

// What a shift answers when nothing drives TDO, and when the fuse has cut the port off.
inline constexpr std::uint16_t kFloatingAnswer = 0xFFFF;
inline constexpr std::uint16_t kBlownFuseAnswer = 0x5555;

inline constexpr std::uint8_t kTclkLow = 0;
inline constexpr std::uint8_t kTclkHigh = 1;
}  // namespace jtag

struct JtagRecord {
  std::uint8_t level = 0;  // TCLK during the record, 0 or 1
  std::uint8_t kind = 0;
  std::uint16_t value = 0;

  friend bool operator==(const JtagRecord&, const JtagRecord&) = default;
};

// A record the port understands: level 0 or 1, kind 0, 1, 2, 3 or 5.
bool IsValidRecord(const JtagRecord& record);

// What the port reaches inside the chip.
class JtagTarget {
 public:
  virtual ~JtagTarget() = default;
  virtual bool Powered() const = 0;
  virtual bool PortCutOff() const = 0;  // the fuse is blown
  virtual void Puc(PucCause cause) = 0;
  virtual void TakeCpu() = 0;
  virtual void ReleaseCpu() = 0;
  virtual bool CpuUnderJtag() const = 0;
  // A TCLK rising edge. A CPU under JTAG control executes `instruction` (the data bus) with
  // `halt` and stops without it; the flash timing generator takes it as its clock.
  virtual void TclkRise(bool halt, std::uint16_t instruction) = 0;
  virtual std::uint16_t CapturedAddress() const = 0;
  virtual std::uint16_t JtagRead(std::uint16_t address, Width width) = 0;
  virtual void JtagWrite(std::uint16_t address, std::uint16_t value, Width width) = 0;
  virtual std::uint16_t FuseValue() = 0;
  virtual void SetFlashJtagAccess(bool enabled) = 0;
  virtual void SetFlashAccessRegister(std::uint16_t value) = 0;
};

struct JtagRegisters {
  std::uint8_t ir = jtag::kIrAfterReset;
  bool tclk = false;
  bool lines_on = false;
  std::uint16_t control = 0;
  std::uint8_t test = 0;
  std::uint16_t flash_access = 0;
  std::uint16_t address_bus = 0;
  std::uint16_t data_bus = 0;

  friend bool operator==(const JtagRegisters&, const JtagRegisters&) = default;
};

class JtagPort {
 public:
  JtagPort(JtagTarget& target, std::uint8_t version, std::uint8_t identification);

  // The transition function: applies one record and answers what the adapter reads on TDO.
  // Records that are not valid are the adapter's to refuse; the port ignores them.
  std::uint16_t Apply(const JtagRecord& record);

  void SetLines(bool on) { registers_.lines_on = on; }
  // Registers as at power-on (the lines stay as the adapter drives them).
  void PowerOnReset();

  const JtagRegisters& Registers() const { return registers_; }
  std::uint8_t Version() const { return version_; }
  std::uint8_t Identification() const { return identification_; }
  // The control and test register bits of this port's generation.
  std::uint16_t TakeCpuBit() const;
  std::uint8_t FlashAccessBit() const;
  bool Answers() const;

 private:
  void SetTclk(bool level);
  void TclkCycles(std::uint32_t n);
  std::uint16_t ShiftData(std::uint16_t value, bool eight_bits);
  std::uint16_t ShiftControl(std::uint16_t value);
  std::uint16_t ShiftTest(std::uint16_t value);

  JtagTarget& target_;
  std::uint8_t version_;
  std::uint8_t identification_;
  JtagRegisters registers_;
};

}  // namespace zora::sim
