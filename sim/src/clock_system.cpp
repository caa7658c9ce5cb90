/*
 * Keeps the clock registers as plain bytes and computes the CPU clock from them on demand. Reset
 * and Write change the bytes and MclkHz decodes them at each call, so a new setting counts from
 * the next query. One byte array serves both clock systems; kind_ decides which registers Reset
 * fills and which formula applies.
 */
#include "zora/sim/clock_system.h"

#include <algorithm>
#include <cmath>

namespace zora::sim {

namespace {

// Basic clock registers and fields.
constexpr std::uint16_t kDcoCtl = 0x0056;
constexpr std::uint16_t kBcsCtl1 = 0x0057;
constexpr std::uint16_t kBcsCtl2 = 0x0058;
constexpr std::uint8_t kDcoCtlAfterReset = 0x60;   // tap 3
constexpr std::uint8_t kBcsCtl1AfterReset = 0x84;  // XT2 off, RSEL 4
constexpr int kReferenceRsel = 5;
constexpr int kReferenceDcoTap = 6;
constexpr int kTopDcoTap = 7;  // MOD has no next tap to mix in
constexpr double kRselStep = 1.7;
constexpr double kDcoTapStep = 1.404;
constexpr std::uint8_t kSelmLfxt1 = 3;

// Frequency-locked loop registers and fields.
constexpr std::uint16_t kScfi0 = 0x0050;
constexpr std::uint16_t kScfi1 = 0x0051;
constexpr std::uint16_t kScfqctl = 0x0052;
constexpr std::uint16_t kFllCtl0 = 0x0053;
constexpr std::uint16_t kFllCtl1 = 0x0054;
constexpr std::uint8_t kScfi0AfterReset = 0x40;    // D = 2
constexpr std::uint8_t kScfqctlAfterReset = 0x1F;  // N = 31: 32 x 32768 Hz
constexpr std::uint8_t kFllCtl0AfterReset = 0x03;
constexpr std::uint8_t kDcoPlus = 0x80;
constexpr int kReferenceFllTap = 19;
constexpr int kTopFllTap = 31;
constexpr double kFllTapStep = 1.07;
constexpr double kFllRangeStep = 2.0;
constexpr double kModSteps = 32.0;

// One DCO between two taps: MOD of every 32 clocks come from the next tap.
double Mixed(double tap_hz, double step, int mod, bool top) {
  if (top) return tap_hz;
  // MOD 16 with a step of 1.404 gives 1.202 times the tap frequency.
  return tap_hz * (1.0 + (step - 1.0) * mod / kModSteps);
}

// The DCO range the FN bits of SCFI0 select: the highest bit set wins.
int FllRange(std::uint8_t fn) {
  if (fn & 0x8) return 4;
  if (fn & 0x4) return 3;
  if (fn & 0x2) return 2;
  if (fn & 0x1) return 1;
  return 0;
}

}  // namespace

// dco_hz is the DCO frequency at the reference setting with MOD 0: RSEL 5 and tap 6 for the basic
// clock, tap 19 in range 0 for the loop.
ClockModule::ClockModule(ClockSystem kind, std::uint32_t dco_hz) : kind_(kind), dco_hz_(dco_hz) {
  Reset();
}

void ClockModule::Reset() {
  // Registers without a reset value of their own read 0 afterwards.
  bytes_.fill(0);
  auto set = [&](std::uint16_t address, std::uint8_t value) {
    bytes_[address - kFllFirst] = value;
  };
  if (kind_ == ClockSystem::kBasicClock) {
    set(kDcoCtl, kDcoCtlAfterReset);
    set(kBcsCtl1, kBcsCtl1AfterReset);
    set(kBcsCtl2, 0);
  } else {
    set(kScfi0, kScfi0AfterReset);
    set(kScfi1, 0);
    set(kScfqctl, kScfqctlAfterReset);
    set(kFllCtl0, kFllCtl0AfterReset);
    set(kFllCtl1, 0);
  }
}

std::uint16_t ClockModule::Read(std::uint16_t address, Width width) {
  auto byte = [&](std::uint32_t a) -> std::uint8_t {
    // The address is 32 bits wide here, so the second byte of a word cannot wrap round to 0; bytes
    // outside the range read as 0.
    return a >= First() && a <= Last() ? bytes_[a - kFllFirst] : 0;
  };
  if (width == Width::kByte) return byte(address);
  return static_cast<std::uint16_t>(byte(address) | byte(address + 1u) << 8);
}

void ClockModule::Write(std::uint16_t address, std::uint16_t value, Width width) {
  auto put = [&](std::uint32_t a, std::uint8_t b) {
    if (a >= First() && a <= Last()) bytes_[a - kFllFirst] = b;
  };
  put(address, static_cast<std::uint8_t>(value & 0xFF));
  if (width == Width::kWord) put(address + 1u, static_cast<std::uint8_t>(value >> 8));
}

double ClockModule::BasicDcoHz() const {
  const int tap = Reg(kDcoCtl) >> 5;
  const int mod = Reg(kDcoCtl) & 0x1F;
  const int rsel = Reg(kBcsCtl1) & 0x07;
  // After reset, RSEL 4 and tap 3 lie one range step and three taps below the reference: 4.7 MHz /
  // (1.7 x 1.404^3) is about 1 MHz.
  const double tap_hz = dco_hz_ * std::pow(kRselStep, rsel - kReferenceRsel) *
                        std::pow(kDcoTapStep, tap - kReferenceDcoTap);
  return Mixed(tap_hz, kDcoTapStep, mod, tap == kTopDcoTap);
}

double ClockModule::FllDcoHz(bool loop_on) const {
  const int d = 1 << (Reg(kScfi0) >> 6);
  if (loop_on) {
    const int n = Reg(kScfqctl) & 0x7F;
    // With the loop on, the crystal sets the frequency, and dco_hz_, tap and range drop out. Reset
    // values give 2 x 32 x 32768 = 2,097,152 Hz.
    return static_cast<double>(d) * (n + 1) * kWatchCrystalHz;
  }
  const int tap = Reg(kScfi1) >> 3;
  // MOD is split over two registers: its upper three bits in SCFI1, its lower two in SCFI0.
  const int mod = (Reg(kScfi1) & 0x07) << 2 | (Reg(kScfi0) & 0x03);
  const int range = FllRange(static_cast<std::uint8_t>((Reg(kScfi0) >> 2) & 0x0F));
  const double tap_hz =
      dco_hz_ * std::pow(kFllTapStep, tap - kReferenceFllTap) * std::pow(kFllRangeStep, range);
  return Mixed(tap_hz, kFllTapStep, mod, tap == kTopFllTap);
}

std::uint32_t ClockModule::MclkHz(std::uint16_t status_register) const {
  double hz = 0;
  if (kind_ == ClockSystem::kBasicClock) {
    const std::uint8_t selm = Reg(kBcsCtl2) >> 6;
    const int divm = (Reg(kBcsCtl2) >> 4) & 0x03;
    const double source = selm == kSelmLfxt1 ? kWatchCrystalHz : BasicDcoHz();
    hz = source / (1 << divm);
  } else {
    const bool loop_on = (status_register & kStatusScg0) == 0;
    const int d = 1 << (Reg(kScfi0) >> 6);
    const double dco = FllDcoHz(loop_on);
    // Without DCOPLUS the factor D is divided out again: after reset 2,097,152 / 2 = 1,048,576 Hz.
    hz = (Reg(kFllCtl0) & kDcoPlus) ? dco : dco / d;
  }
  // Chip::Run divides by this result, so it must not be 0.
  return static_cast<std::uint32_t>(std::max(1.0, std::round(hz)));
}

}  // namespace zora::sim
