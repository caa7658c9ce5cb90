// The chip's clock module: the registers that set the CPU clock (MCLK), in one of the two
// systems of the family. Every PUC puts them back to their reset values.
//
// Basic clock, byte registers 0x0056-0x0058:
//   0x0056 DCOCTL   bits 7-5 DCO tap, bits 4-0 MOD (mixes in the next tap's share MOD/32;
//                   none at tap 7)                                              reset 0x60
//   0x0057 BCSCTL1  bit 7 XT2OFF, bit 6 XTS, bits 5-4 DIVA, bits 2-0 RSEL       reset 0x84
//   0x0058 BCSCTL2  bits 7-6 SELM (0, 1 DCO; 2 XT2; 3 LFXT1), bits 5-4 DIVM     reset 0x00
//   DCO = dco_hz x 1.7^(RSEL - 5) x 1.404^(DCO - 6), so that the reset setting (RSEL 4, DCO 3)
//   gives 1/4.7 of what the programmer's setting (RSEL 5, DCO 6) gives: 1 MHz for 4.7 MHz. MCLK =
//   source / 2^DIVM. The chips have no XT2 crystal: SELM 2 falls back to the DCO, as the oscillator
//   fault does.
//
// Frequency-locked loop, byte registers 0x0050-0x0054:
//   0x0050 SCFI0    bits 7-6 FLLD (D = 1, 2, 4, 8), bits 5-2 FN (DCO range), bits 1-0 MOD low
//                                                                               reset 0x40
//   0x0051 SCFI1    bits 7-3 DCO tap (0-31), bits 2-0 MOD high                  reset 0x00
//   0x0052 SCFQCTL  bits 6-0 N                                                  reset 0x1F
//   0x0053 FLL_CTL0 bit 7 DCOPLUS                                               reset 0x03
//   0x0054 FLL_CTL1                                                             reset 0x00
//   With the loop on (status register bit 6, SCG0, clear) the DCO is locked to
//   D x (N + 1) x 32768 Hz; with it off the DCO stays at its tap:
//   dco_hz x 1.07^(tap - 19) x 2^range (FN 0000 range 0, 0001 1, 001x 2, 01xx 3, 1xxx 4), with
//   the next tap's share MOD/32. MCLK is the DCO with DCOPLUS, the DCO / D without it.
//
// ACLK is the 32768 Hz watch crystal on both.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "zora/sim/bus.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/peripherals.h"

namespace zora::sim {

inline constexpr std::uint32_t kWatchCrystalHz = 32'768;
// Status register bit 6: the frequency-locked loop's control is off.
inline constexpr std::uint16_t kStatusScg0 = 0x0040;

class ClockModule final : public Peripheral {
 public:
  static constexpr std::uint16_t kFllFirst = 0x0050;
  static constexpr std::uint16_t kFllLast = 0x0054;
  static constexpr std::uint16_t kBasicFirst = 0x0056;
  static constexpr std::uint16_t kBasicLast = 0x0058;

  ClockModule(ClockSystem kind, std::uint32_t dco_hz);
  std::string_view Name() const override { return "clock"; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;

  // The registers' reset values (every PUC).
  void Reset() override;

  ClockSystem Kind() const { return kind_; }
  std::uint16_t First() const override {
    return kind_ == ClockSystem::kFll ? kFllFirst : kBasicFirst;
  }
  std::uint16_t Last() const override {
    return kind_ == ClockSystem::kFll ? kFllLast : kBasicLast;
  }

  // MCLK, the CPU's clock, with the CPU's status register as it is (SCG0 turns the FLL's loop
  // off). At least 1 Hz.
  std::uint32_t MclkHz(std::uint16_t status_register) const;
  std::uint32_t AclkHz() const { return kWatchCrystalHz; }

 private:
  std::uint8_t Reg(std::uint16_t address) const { return bytes_[address - kFllFirst]; }
  double BasicDcoHz() const;
  double FllDcoHz(bool loop_on) const;

  ClockSystem kind_;
  std::uint32_t dco_hz_;
  std::array<std::uint8_t, kBasicLast - kFllFirst + 1> bytes_{};
};

}  // namespace zora::sim
