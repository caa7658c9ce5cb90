#include "zora/sim/jtag_port.h"

namespace zora::sim {

using namespace jtag;

bool IsValidRecord(const JtagRecord& record) {
  if (record.level > kTclkHigh) return false;
  switch (record.kind) {
    case kShift16:
    case kShift8:
    case kClock:
    case kInstruction:
    case kPulse:
      return true;
    default:
      return false;
  }
}

JtagPort::JtagPort(JtagTarget& target, std::uint8_t version, std::uint8_t identification)
    : target_(target), version_(version), identification_(identification) {}

std::uint16_t JtagPort::TakeCpuBit() const {
  return version_ >= 2 ? kControlTakeCpuV2 : kControlTakeCpu;
}

std::uint8_t JtagPort::FlashAccessBit() const {
  return version_ >= 2 ? kTestFlashAccessV2 : kTestFlashAccess;
}

bool JtagPort::Answers() const { return registers_.lines_on && target_.Powered(); }

void JtagPort::PowerOnReset() {
  const bool lines = registers_.lines_on;
  registers_ = JtagRegisters{};
  registers_.lines_on = lines;
}

std::uint16_t JtagPort::Apply(const JtagRecord& record) {
  if (!IsValidRecord(record)) return 0;
  const bool shift =
      record.kind == kShift16 || record.kind == kShift8 || record.kind == kInstruction;
  if (!Answers()) return shift ? kFloatingAnswer : 0;
  if (target_.PortCutOff()) return shift ? kBlownFuseAnswer : 0;

  SetTclk(record.level != 0);
  switch (record.kind) {
    case kInstruction:
      registers_.ir = static_cast<std::uint8_t>(record.value & 0xFF);
      // Instruction 0x15 acts by being loaded: the control signals go back to the CPU.
      if (registers_.ir == kIrRelease) {
        registers_.control &= static_cast<std::uint16_t>(~(TakeCpuBit() | kControlHalt));
        target_.ReleaseCpu();
      }
      // A TAP captures its identification into the instruction register.
      return identification_;
    case kShift16:
      return ShiftData(record.value, false);
    case kShift8:
      return ShiftData(record.value, true);
    case kClock:
      TclkCycles(record.value);
      return 0;
    case kPulse:
      TclkCycles(1);
      return 0;
    default:
      return 0;
  }
}

void JtagPort::SetTclk(bool level) {
  const bool rising = level && !registers_.tclk;
  registers_.tclk = level;
  if (rising) target_.TclkRise((registers_.control & kControlHalt) != 0, registers_.data_bus);
}

// One cycle leaves TCLK where it was and has exactly one rising edge: from low it goes high and
// back, from high low and back.
void JtagPort::TclkCycles(std::uint32_t n) {
  const bool level = registers_.tclk;
  for (std::uint32_t i = 0; i < n; ++i) {
    SetTclk(!level);
    SetTclk(level);
  }
}

std::uint16_t JtagPort::ShiftData(std::uint16_t value, bool eight_bits) {
  auto& r = registers_;
  // A short shift only reaches the low byte of a 16-bit register.
  auto merge = [&](std::uint16_t old) -> std::uint16_t {
    return eight_bits ? static_cast<std::uint16_t>((old & 0xFF00) | (value & 0x00FF)) : value;
  };
  switch (r.ir) {
    case kIrControl:
      return ShiftControl(merge(r.control));
    case kIrTest:
      return ShiftTest(value);
    case kIrFlashAccess: {
      const auto old = r.flash_access;
      r.flash_access = merge(old);
      target_.SetFlashAccessRegister(r.flash_access);
      return old;
    }
    case kIrFuses:
      return target_.FuseValue();
    case kIrDataBus: {
      const auto old = r.data_bus;
      r.data_bus = merge(old);
      return old;
    }
    case kIrAddressBus: {
      const auto old = r.address_bus;
      r.address_bus = merge(old);
      return old;
    }
    case kIrAddressCapture:
      return target_.CapturedAddress();
    case kIrDataToAddress: {
      // The bus is JTAG's only while JTAG controls the CPU; otherwise the register is cut from
      // the bus and holds what it last held.
      const auto old = r.data_bus;
      r.data_bus = merge(old);
      if (!target_.CpuUnderJtag()) return old;
      const auto width = (r.control & kControlByte) ? Width::kByte : Width::kWord;
      const auto contents = target_.JtagRead(r.address_bus, width);
      if (r.control & kControlRead) {
        r.data_bus = contents;
      } else {
        target_.JtagWrite(r.address_bus, r.data_bus, width);
      }
      return contents;
    }
    default:
      return 0;
  }
}

std::uint16_t JtagPort::ShiftControl(std::uint16_t value) {
  const auto old = registers_.control;
  registers_.control = value;
  if (value & TakeCpuBit()) target_.TakeCpu();
  // The power-on reset is held while the bit is set and happens when it is released.
  if ((old & kControlPorHold) && !(value & kControlPorHold)) target_.Puc(PucCause::kJtagControl);
  return old;
}

std::uint16_t JtagPort::ShiftTest(std::uint16_t value) {
  const auto old = registers_.test;
  const auto now = static_cast<std::uint8_t>(value & 0xFF);
  registers_.test = now;
  if (now & kTestOwnCpu) target_.TakeCpu();
  target_.SetFlashJtagAccess((now & FlashAccessBit()) != 0);
  if ((old & kTestResetRequest) && !(now & kTestResetRequest)) target_.Puc(PucCause::kJtagTest);
  return old;
}

}  // namespace zora::sim
