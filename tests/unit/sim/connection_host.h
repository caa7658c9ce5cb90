// The programmer's target connection steps as a host sends them: JTAG record lists with the
// last instruction and the version 2 translation, the adapter commands between them, and the
// result codes the steps give. Written from the protocol description of those steps, so that
// the chip is tested against the sequences it will meet, not against its own code.
#pragma once

#include <functional>

#include "target_host.h"

namespace zora::sim::test {

// What the host knows about identification numbers: which are recognised at which address.
using KnownNumber = std::function<bool(std::uint16_t address, std::uint16_t number)>;

// Plays the host's side of a connection over a TargetHost it does not own. ConnectJtag comes
// first: it finds the port version, which decides whether later records are translated and whether
// a reset goes by one adapter command or by record lists. GainCpuControl then resets the chip and
// holds its watchdog, the reads follow, and ReleaseJtag lets the CPU run. ReadDeviceId must
// precede ReadIdBlock, which reads at the address it found.
class ConnectionHost {
 public:
  explicit ConnectionHost(TargetHost& host) : host_(host) {}

  std::uint16_t version = 0;
  bool version2 = false;
  std::uint8_t jtag_id = 0;
  std::uint16_t id_address = 0;

  // QueueJtag: remembers the last instruction and rewrites values for version 2 ports.
  void Queue(std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
    if (kind == 3) last_instruction_ = static_cast<std::uint8_t>(value & 0xFF);
    if (version2 && translate) {
      // Version 2 ports have this bit one place higher: under instruction 0x11, 0x32 goes out as
      // 0x34. Values already written for version 2, such as 0x34, have bit 1 clear and pass
      // unchanged.
      if ((kind == 1 || kind == 0) && last_instruction_ == 0x11 && (value & 0x0002)) {
        value = static_cast<std::uint16_t>((value & ~0x0002) | 0x0004);
      }
      // The same shift for the control word under 0x13: 0x2201 becomes 0x2401.
      if (kind == 0 && last_instruction_ == 0x13 && (value & 0x0200)) {
        value = static_cast<std::uint16_t>((value & ~0x0200) | 0x0400);
      }
    }
    queue_.push_back({level, kind, value});
  }
  Words Send() {
    auto r = host_.Jtag(queue_);
    queue_.clear();
    return r;
  }
  Words List(std::initializer_list<Rec> records) {
    // Records already queued go out in front of these and would shift the indexes callers use on
    // the answer.
    for (const auto& r : records) Queue(r.level, r.kind, r.value);
    return Send();
  }

  // ConnectJtag: 0 or its result code.
  int ConnectJtag(std::uint32_t vcc_mv) {
    host_.Send(0x06);
    host_.SetVcc(vcc_mv);
    host_.SetVpp(6000);
    const auto a = host_.Send(0x07);
    if (!a.Replied()) return -2;
    if (a.Word(0) != 1) return -3;
    version = a.Word(2);
    // The version is stored before this check, so a test can still read the unsupported number
    // after -5.
    if (version > 2) return -5;
    version2 = version == 2;
    const auto reported = static_cast<std::uint8_t>(a.Word(4) & 0xFF);
    jtag_id = 0;
    // The adapter reports the id with its bits in reverse order: 0x91 becomes 0x89.
    for (int i = 0; i < 8; ++i) {
      if (reported & (1 << i)) jtag_id = static_cast<std::uint8_t>(jtag_id | (0x80 >> i));
    }
    return 0;
  }

  // ResetTarget (0x10): 0, -3, -4, -5.
  int PucThroughJtag() {
    std::uint16_t w = 0;
    if (!version2) {
      const auto a = host_.Send(0x18);
      if (!a.Replied()) return -3;
      w = a.Word(0);
      if (w == 0xFFFE) return 0;
      if (w == 0x5555) return -5;
    } else {
      List({{1, 3, 0x11}, {1, 1, 0x34}, {1, 1, 0x3C}, {0, 5, 0}, {1, 1, 0x34}});
      w = List({{0, 3, 0x84}, {1, 0, 0xAAAA}})[1];
      if (w == 0xFFFE) {
        host_.Send(0x24);
        return 0;
      }
      if (w == 0x5555) return -5;
    }
    // Neither the vector address 0xFFFE nor 0x5555 came back, so the longer reset gets a try and
    // its result stands.
    return FullReset();
  }
  int FullReset() {
    List({{1, 3, 0x13}, {1, 0, 0x2A41}, {0, 2, 0}, {1, 0, 0x2241}, {0, 2, 0}, {1, 2, 0}});
    // 0x3A raises the reset request and the closing 0x22 drops it. Without that last record the
    // read below shows where the CPU ran to instead of 0xFFFE.
    List({{1, 3, 0x15}, {1, 3, 0x11}, {1, 1, 0x32}, {1, 1, 0x3A}, {0, 2, 0}, {1, 1, 0x22}});
    const auto w = List({{0, 3, 0x84}, {1, 0, 0xAAAA}})[1];
    if (w == 0xFFFE) {
      host_.Send(0x24);
      FlashRegisterInit();
      return 0;
    }
    return w == 0x5555 ? -5 : -4;
  }

  // ResetTarget (0x20): 0, -1.
  int PulseResetLine() {
    host_.Send(0x06);
    auto change = [&](std::uint16_t address, bool set) {
      const auto old = host_.AdapterByte(address);
      host_.WriteAdapterByte(address, set ? (old | 1) : (old & 0xFE));
    };
    change(0x004E, true);
    // Driving starts and ends with the level bit high, so the chip sees exactly one low pulse.
    if (drive_reset_line) change(0x004F, true);
    change(0x004E, false);
    change(0x004E, true);
    change(0x004F, false);
    return host_.Send(0x07).Word(0) == 1 ? 0 : -1;
  }

  void HoldWatchdog() {
    List({{1, 3, 0x11}, {1, 1, 0x32}});
    host_.WriteWord(0x0120, watchdog_password | 0x0080);
    host_.ReadWord(0x0120);
  }

  // GainCpuControl: 0 or its code.
  int GainCpuControl() {
    for (int attempt = 0; attempt < 25; ++attempt) {
      int r = PucThroughJtag();
      if (r != 0) {
        // A failed reset gets one pulse on the reset line and one more try; only the second
        // failure picks the code.
        if (PulseResetLine() != 0) return -6;
        r = PucThroughJtag();
        if (r != 0) return r == -5 ? -12 : r == -4 ? -6 : -2;
      }
      host_.Send(0x22);
      HoldWatchdog();
      // The register reads back 0x69 in its high byte, whatever password was written; 0x80 is the
      // hold bit.
      if (host_.ReadWord(0x0120) == 0x6980) return 0;
      ++watchdog_attempts;
    }
    // Success even if the watchdog never held: callers must look at watchdog_attempts, which then
    // has grown by 25.
    return 0;
  }

  // This reset restarts the watchdog, and nothing here holds it again.
  int JtagPuc() {
    const auto r = List(
        {{1, 3, 0x13}, {1, 0, 0x2A41}, {0, 5, 0}, {1, 0, 0x2241}, {0, 3, 0x84}, {1, 0, 0xAAAA}});
    if (r[5] != 0xFFFE) return -6;
    host_.Send(0x24);
    host_.Send(0x22);
    return 0;
  }

  void SetCpuHalted(bool halt) {
    if (halt) {
      List({{1, 3, 0x13},
            {1, 0, 0x2201},
            {1, 3, 0x41},
            {1, 0, 0x3FFF},
            {0, 3, 0x13},
            {0, 0, 0x2209},
            {1, 2, 0}});
    } else {
      List({{0, 3, 0x13}, {0, 0, 0x2201}, {0, 3, 0x84}, {1, 2, 0}});
    }
  }

  void FlashRegisterInit() {
    List({{1, 3, 0x11},
          {1, 1, 0x02},
          {1, 3, 0x19},
          {1, 0, 0x0080},
          {1, 0, 0x0880},
          {1, 0, 0x0080},
          {1, 0, 0x0880},
          {1, 0, 0},
          {1, 3, 0x11},
          {1, 1, 0x22}});
  }

  Words FastReadWords(std::uint16_t address, std::uint8_t count) {
    static const Bytes kReadMacro = {0x00, 0x03, 0x83, 0x00, 0x00, 0xF0, 0x04, 0x00,
                                     0x00, 0x03, 0x85, 0x00, 0x01, 0x05, 0x00, 0x00,
                                     0x00, 0xF0, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    host_.Write(0x30, 0x0300, kReadMacro);
    // The word at 0x0252 gets the address the macro was just loaded to.
    host_.Write(0x30, 0x0252, WordBytes({0x0300}));
    SetCpuHalted(true);
    const auto a = host_.Send(0x39, Bytes{static_cast<std::uint8_t>(address & 0xFF),
                                          static_cast<std::uint8_t>(address >> 8), count, 0});
    SetCpuHalted(false);
    return ToWords(a.data);
  }

  std::uint16_t ReadWordAt(std::uint16_t address, bool fast) {
    if (fast) return FastReadWords(address, 1).at(0);
    return host_.ReadWords(address, 1, 0x21).value_or(Words{0}).at(0);
  }

  // ReadDeviceId: the number, 0 when no address recognises it.
  std::uint16_t ReadDeviceId(const KnownNumber& known) {
    auto swapped = [](std::uint16_t w) { return static_cast<std::uint16_t>(w << 8 | w >> 8); };
    id_address = 0x0FF0;
    auto number = swapped(ReadWordAt(id_address, version2));
    if (!known(id_address, number)) {
      id_address = 0xCFF0;
      number = swapped(ReadWordAt(id_address, false));
      if (!known(id_address, number)) {
        id_address = 0xEFF0;
        number = swapped(ReadWordAt(id_address, false));
        if (!known(id_address, number)) number = 0;
      }
    }
    // Read even when no number was recognised, then from 0xEFF2.
    revision = static_cast<std::uint8_t>(
        ReadWordAt(static_cast<std::uint16_t>(id_address + 2), version2) & 0xFF);
    return number;
  }

  Bytes ReadIdBlock() {
    const auto words =
        version2 ? FastReadWords(id_address, 8) : host_.ReadWords(id_address, 8, 0x21).value();
    Bytes block;
    for (auto w : words) Put(block, w);
    return block;
  }

  std::uint16_t ReadConfigFuses() { return List({{1, 3, 0x29}, {1, 1, 0}})[1]; }

  // ReleaseJtag: 0 or its code.
  int ReleaseJtag() {
    host_.Send(0x26, WordBytes({0}));
    const auto r = PucThroughJtag();
    if (r != 0) return r == -4 ? -6 : -2;
    // Must come before the lines go off: without 0x15 the CPU stays under JTAG control.
    if (release_instruction) List({{1, 3, 0x15}});
    host_.Send(0x06);
    return 0;
  }

  // Faults a test can put into the sequences, to see them on the chip.
  bool translate = true;
  bool drive_reset_line = true;
  bool release_instruction = true;
  std::uint16_t watchdog_password = 0x5A00;

  int watchdog_attempts = 0;
  std::uint8_t revision = 0;

 private:
  TargetHost& host_;
  std::vector<Rec> queue_;
  // Matches neither 0x11 nor 0x13, so nothing is translated before the first instruction.
  std::uint8_t last_instruction_ = 0xFF;
};

}  // namespace zora::sim::test
