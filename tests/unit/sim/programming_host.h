// The programmer's memory and flash steps as a host sends them: JTAG flash erase and write with
// the program macro, the clock and programming routines in target RAM, EPROM and OTP writing,
// and the fuse. Written from the protocol description of those steps (record lists, routines,
// macro blocks), on top of the connection steps, so that the chip is tested against the
// sequences it will meet.
#pragma once

#include <array>
#include <cmath>
#include <string_view>

#include "connection_host.h"

namespace zora::sim::test {

// The device number a type's name carries: characters 8 to 10, read backwards, in hex.
inline std::uint16_t DeviceNumber(std::string_view name) {
  std::uint16_t n = 0;
  // ZORA16F216 carries "216", read as 6, 1, 2, which gives 0x0612; ZORA16P12A gives 0x0A21. The
  // name must have at least ten characters.
  for (std::size_t i = 10; i >= 8; --i) {
    const char c = name[i - 1];
    // Setting bit 0x20 folds letters to lower case, so both 'A' and 'a' become 10.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    n = static_cast<std::uint16_t>(n << 4 | digit);
  }
  return n;
}

// Expects a chip that is already connected and under control, and its steps come in brackets. An
// erase runs between PrepareFlashJtag and EndErase, ProgramBlock between BeginFlashWrite and
// EndFlashWrite or the OTP pair, and ProgramBlockVerified between LoadFunclet and RestoreRam. The
// host and the connection are only referenced and must outlive this object.
class ProgrammingHost {
 public:
  ProgrammingHost(TargetHost& host, ConnectionHost& c, std::uint16_t device_number)
      : host_(host), c_(c), device_number_(device_number) {}

  std::uint32_t vprog_mv = 0;
  std::uint32_t vfuse_mv = 0;
  // 2 makes LoadFunclet take the FLL clock routine, any other value the basic one.
  int pmode = 0;

  // Time the host lets pass between the acknowledgement of a 0x16 and its next list, as a
  // loaded host or a late answer does.
  std::uint64_t pause_after_start_us = 0;

  // What LoadFunclet measured and computed.
  std::uint32_t count = 0;
  std::uint16_t divider = 0;

  // ---- flash through JTAG ----

  void PrepareFlashJtag() {
    c_.HoldWatchdog();
    c_.List({{1, 3, 0x19},
             {1, 0, 0x0880},
             {1, 3, 0x13},
             {1, 0, 0x3209},
             {1, 3, 0x41},
             {1, 0, 0x3FFF},
             {0, 2, 0},
             {1, 2, 0},
             {0, 3, 0x13},
             {0, 0, 0x0208}});
  }

  void MassErase(bool information) {
    c_.HoldWatchdog();
    c_.List({{1, 3, 0x11}, {1, 1, 0x02}, {1, 3, 0x19}});
    // Main memory uses 0x08B1, 0x08B5 and, after the cycles, 0x08A5; information memory uses the
    // same values plus 0x0100.
    const std::uint16_t a = information ? 0x09B1 : 0x08B1;
    c_.List({{1, 0, a},
             {1, 0, static_cast<std::uint16_t>(a + 4)},
             {1, 2, 0xFFFF},
             {1, 2, 0xFFFF},
             {1, 2, 0xFFFF},
             {1, 2, 0xFFFF},
             {1, 2, mass_erase_tail},
             {1, 0, static_cast<std::uint16_t>(a - 12)},
             {1, 0, 0x0880},
             {1, 3, 0x11},
             {1, 1, 0x22}});
  }

  // The first list sets up the two registers and selects the segment by its address, the second
  // runs the erase cycles, and the third puts 0xA500 back into 0x0128.
  void EraseSegment(std::uint16_t address, bool information) {
    c_.List({{0, 3, 0x83},
             {0, 0, 0x0128},
             {0, 3, 0x85},
             {0, 0, 0xA502},
             {1, 2, 0},
             {0, 3, 0x83},
             {0, 0, 0x012C},
             {0, 3, 0x85},
             {0, 0, 0xA500},
             {1, 2, 0},
             {0, 3, 0x83},
             {0, 0, address},
             {1, 2, 0}});
    const std::uint16_t x = information ? 0x0900 : 0x0800;
    c_.List({{0, 3, 0x19},
             {0, 0, static_cast<std::uint16_t>(x + 0x91)},
             {0, 0, static_cast<std::uint16_t>(x + 0x95)},
             {0, 2, segment_erase_cycles},
             {0, 0, static_cast<std::uint16_t>(x + 0x85)}});
    c_.List({{0, 0, 0x1880},
             {0, 0, 0x0880},
             {0, 3, 0x13},
             {0, 0, 0x0209},
             {1, 2, 0},
             {0, 3, 0x13},
             {0, 0, 0x0208},
             {0, 3, 0x83},
             {0, 0, 0x0128},
             {0, 3, 0x85},
             {0, 0, 0xA500},
             {1, 2, 0}});
  }

  // Closes what PrepareFlashJtag opened, whether or not an erase came between.
  void EndErase() {
    c_.List(
        {{0, 3, 0x13}, {0, 1, 0x2201}, {0, 3, 0x19}, {0, 1, 0x0800}, {1, 3, 0x11}, {1, 1, 0x32}});
  }

  // The macro is stored in three parts 0x14 bytes apart, the first two of five records each. Check
  // the later addresses before adding a record to either.
  void LoadFlashMacro(bool information) {
    const std::uint16_t y = information ? 0x1900 : 0x1800;
    host_.Write(0x30, 0x0300,
                Records({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 0xF0, 2}, {0, 3, 0x19}}));
    host_.Write(0x30, 0x0314,
                Records({{0, 0, static_cast<std::uint16_t>(y + 0x83)},
                         {0, 0, static_cast<std::uint16_t>(y + 0x87)},
                         {0, 0, static_cast<std::uint16_t>(y + 0x8F)},
                         {0, 2, macro_program_cycles},
                         {0, 0, static_cast<std::uint16_t>(y + 0x85)}}));
    host_.Write(0x30, 0x0328,
                Records({{0, 0, 0x0880},
                         {0, 3, 0x83},
                         {0, 0, 0x012C},
                         {0, 3, 0x85},
                         {1, 0, 0xA500},
                         {1, 0xFF, 0xFFFF}}));
    // Leaves the macro's start address, 0x0300, at 0x0250.
    host_.Write(0x30, 0x0250, WordBytes({0x0300}));
  }

  // The choice of memory is built into the macro here, so it holds for each block until the next
  // BeginFlashWrite.
  void BeginFlashWrite(bool information) {
    c_.HoldWatchdog();
    LoadFlashMacro(information);
    c_.SetCpuHalted(true);
    c_.List({{1, 3, 0x13},
             {1, 0, 0x0248},
             {0, 3, 0x83},
             {0, 0, 0x0128},
             {0, 3, 0x85},
             {1, 0, 0xA540},
             {0, 3, 0x83},
             {0, 0, 0x012C},
             {0, 3, 0x85},
             {1, 0, 0xA500},
             {0, 3, 0x19},
             {0, 0, 0x0880}});
  }

  // 0x0128 gets its resting value 0xA500 back while the CPU is still halted; only then is the CPU
  // let go.
  void EndFlashWrite() {
    c_.List({{0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85}, {1, 0, 0xA500}});
    c_.SetCpuHalted(false);
    c_.List({{0, 3, 0x19}, {0, 0, 0x0800}, {1, 3, 0x11}, {1, 1, 0x32}});
  }

  // ProgramBlock: address, word count, words in one frame.
  Answer ProgramBlock(std::uint8_t code, std::uint16_t address, const Words& words) {
    // A block of 27 words makes 29 words with address and count, or 58 data bytes, just under the
    // length of 60 that the frame decoder refuses.
    Bytes data = WordBytes({address, static_cast<std::uint16_t>(words.size())});
    for (auto w : words) Put(data, w);
    return host_.Send(code, data);
  }

  // ---- flash with the routines in target RAM ----

  static constexpr std::array<std::uint16_t, 28> kClockRoutineBasic = {
      0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232,
      0x40F2, 0x0085, 0x0057, 0x43C2, 0x0058, 0x40F2, 0x00C0, 0x0056, 0x4382, 0x0202,
      0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
  static constexpr std::array<std::uint16_t, 33> kClockRoutineFll = {
      0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232, 0xD032,
      0x0040, 0x43C2, 0x0050, 0x40F2, 0x0098, 0x0051, 0x43C2, 0x0052, 0x43C2, 0x0053, 0x43C2,
      0x0054, 0x4382, 0x0202, 0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
  static constexpr std::array<std::uint16_t, 37> kProgramRoutine = {
      0x3FFF, 0xC232, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x40B2, 0xA540, 0x0128, 0xB392,
      0x012C, 0x23FD, 0x4ABF, 0x0000, 0x532F, 0x831E, 0x23F8, 0xB392, 0x012C, 0x23FD,
      0x40B2, 0xA500, 0x0128, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x9ABF, 0x0000, 0x2403,
      0x4F82, 0x0250, 0x3FFF, 0x532F, 0x831E, 0x23F7, 0x3FDB};

  // The divider the programmer computes from the CPU's count.
  static std::uint16_t Divider(std::uint32_t n) {
    // This is about n / 3222.9, rounded down: a count of 45,000 gives 13.96 and so 13. The result
    // is added to 0xA540, where values up to 63 stay within the low six bits.
    return static_cast<std::uint16_t>(
        std::trunc(n * 7.0 * 0.02083333395421505 * 0.002127659574468085));
  }

  // The order matters: the RAM words are saved before a routine overwrites them, the clock routine
  // must have run before the divider can be computed, and the programming routine then replaces it
  // at the same address.
  void LoadFunclet() {
    c_.HoldWatchdog();
    ram_save_.clear();
    // 64 words from 0x0200, read in parts of 48, 48 and 32 bytes.
    for (auto [offset, n] : {std::pair{0, 24}, std::pair{24, 24}, std::pair{48, 16}}) {
      const auto part = host_.ReadWords(static_cast<std::uint16_t>(0x0200 + 2 * offset),
                                        static_cast<std::uint16_t>(n), 0x21);
      ram_save_.insert(ram_save_.end(), part->begin(), part->end());
    }
    if (pmode == 2) {
      host_.WriteWords(0x0200, Words(kClockRoutineFll.begin(), kClockRoutineFll.end()));
    } else {
      host_.WriteWords(0x0200, Words(kClockRoutineBasic.begin(), kClockRoutineBasic.end()));
    }
    host_.Send(0x16, WordBytes({0, 0x0200}));
    Pause();
    // The clock routine is released by the 0x15 in this list, so the pause before it does not
    // enter the count. 0xFA00 is 64,000 clock cycles, and the last two records stop the count.
    c_.List({{1, 3, 0x15}, {1, 2, 0xFA00}, {1, 3, 0x11}, {1, 1, 0x22}});
    // The counter lies inside the routine, in its second and third words, with the high word
    // first.
    const auto counter = host_.ReadWords(0x0202, 2, 0x21).value();
    // A high word above 1 is taken as 0. {1, 0x0010} gives 65,552.
    const std::uint32_t high = counter[0] > 1 ? 0 : counter[0];
    count = high << 16 | counter[1];
    divider = Divider(count);
    // Three consecutive words: 0x0128 and 0x012C get 0xA500, and 0x012A between them gets the
    // divider, for example 0xA54D for 13.
    host_.WriteWords(0x0128, {0xA500, static_cast<std::uint16_t>(0xA540 + divider), 0xA500});
    host_.WriteWords(0x0200, Words(kProgramRoutine.begin(), kProgramRoutine.end()));
  }

  // 0 or -3; buffer[0] receives 0xFFFF or the address of the first word that did not verify.
  int ProgramBlockVerified(std::uint16_t address, Words& buffer) {
    const auto n = static_cast<std::uint16_t>(buffer.size());
    // Address and count go to 0x024C, just behind the routine's 37 words, and the data follows
    // from 0x0250. The length counts those two words too: 27 for a block of 25.
    Bytes data = WordBytes({0x024C, static_cast<std::uint16_t>(n + 2), address, n});
    for (auto w : buffer) Put(data, w);
    if (!host_.Send(0x12, data).Acknowledged()) return -3;
    // Starts at the second word, because the first one, at 0x0200, is the loop in which the
    // routine waits when it is done.
    host_.Send(0x16, WordBytes({0, 0x0202}));
    Pause();
    c_.List({{1, 3, 0x15}, {1, 3, 0x84}});
    // A sample may show the loop's own address or the word after it.
    auto in = [](std::uint16_t w, std::uint16_t loop) { return w == loop || w == loop + 2; };
    bool done = false;
    bool failed = false;
    std::optional<std::uint16_t> previous;
    polls = 0;
    for (int i = 0; i < 256 && !done && !failed; ++i) {
      const auto w = c_.List({{1, 0, 0x5555}})[0];
      ++polls;
      // Two samples in a row must lie in the same loop, so one taken in passing does not end the
      // polling. That makes two polls the minimum; after 256 without a result the block counts as
      // failed with -3.
      if (previous) {
        done = in(w, 0x0200) && in(*previous, 0x0200);
        failed = in(w, 0x0240) && in(*previous, 0x0240);
      }
      previous = w;
    }
    c_.List({{1, 3, 0x11}, {1, 1, 0x22}});
    if (!done && !failed) return -3;
    // Overwrites the first data word, so `buffer` must not be empty, and a return of 0 alone does
    // not mean verified: the caller has to look here. 0xFFFF is odd and cannot be a word's
    // address.
    buffer[0] = failed ? host_.ReadWords(0x0250, 1, 0x21).value()[0] : std::uint16_t{0xFFFF};
    return 0;
  }

  // Needs the words saved by LoadFunclet, and has to come before the next LoadFunclet, which
  // discards them.
  void RestoreRam() { host_.WriteWords(0x0200, ram_save_); }

  // ---- EPROM and OTP ----

  bool VppOntoTdi() const {
    // ZORA16F114 has the number 0x0411 and so takes this way; ZORA16F216 with 0x0612 does not.
    const auto low = device_number_ & 0xFF;
    return low == 0x11 || low == 0x21;
  }

  void ApplyVpp(std::uint32_t millivolts) {
    // The voltage is set before it is switched to a pin.
    host_.SetVpp(millivolts);
    if (VppOntoTdi()) {
      host_.Send(0x26, WordBytes({0x0D}));
      host_.Send(0x26, WordBytes({0x07}));
    } else {
      host_.Send(0x26, WordBytes({0x10}));
    }
  }

  void BeginOtpWrite() {
    c_.JtagPuc();
    // Kept for EndOtpWrite, which must close with the value that matches. ZORA16P3A6 has the
    // number 0x06A3, so it is true there.
    k3_ = (device_number_ & 0x000F) == 3;
    std::uint16_t first = 0x2240;
    std::uint16_t last = 0x6240;
    if (c_.version != 0) {
      c_.SetCpuHalted(true);
      first = 0x2248;
      last = k3_ ? 0x6248 : 0x2248;
    }
    c_.List({{0, 3, 0x13},
             {0, 0, first},
             {0, 3, 0x83},
             {0, 0, 0x0120},
             {0, 3, 0x85},
             {1, 0, 0x5A80},
             {0, 3, 0x83},
             {0, 0, 0x0054},
             {0, 3, 0x85},
             {1, 0, 0},
             {0, 3, 0x13},
             {0, 0, last},
             {1, 5, 0}});
    // Last, when the chip has taken its whole setup.
    ApplyVpp(vprog_mv);
  }

  void EndOtpWrite() {
    // Each is the last control value of BeginOtpWrite plus one: 0x6240 becomes 0x6241, 0x2248
    // becomes 0x2249.
    const std::uint16_t value = c_.version == 0 ? 0x6241 : (k3_ ? 0x6249 : 0x2249);
    c_.List({{0, 0, value}, {1, 5, 0}});
    host_.Send(0x26, WordBytes({0x0D}));
    // The programming voltage is gone before the CPU is released.
    host_.SetVpp(6000);
    c_.List({{0, 3, 0x13}, {0, 0, 0x2241}});
    c_.SetCpuHalted(false);
    c_.JtagPuc();
  }

  // ---- the fuse ----

  // 0 when the chip answers like a blown fuse afterwards, -27 without a fuse voltage, -13 when
  // it still answers, -2 otherwise.
  int BlowFuseSequence(std::uint32_t vcc_mv) {
    // Checked before anything is sent, so the chip is untouched in this case.
    if (vfuse_mv == 0) return -27;
    if (c_.JtagPuc() != 0) return -2;
    std::uint16_t value = 0x6240;
    if (c_.version != 0) {
      c_.SetCpuHalted(true);
      value = VppOntoTdi() ? 0x2248 : 0x6248;
    }
    c_.List({{1, 3, 0x13}, {0, 0, value}});
    ApplyVpp(vfuse_mv);
    // The chip compares these words: with a single bit changed, as in 0xA50E, the fuse stays
    // whole.
    Bytes guards;
    for (auto w : guard_words) Put(guards, w);
    host_.Send(0x20, guards);
    c_.List({{1, 3, 0x15}});
    host_.Send(0x06);
    // The result is read from a new connection: a blown fuse still lets it connect, but
    // GainCpuControl then returns -12.
    if (c_.ConnectJtag(vcc_mv) != 0) return -2;
    const int r = c_.GainCpuControl();
    if (r == 0) return -13;
    return r == -12 ? 0 : -2;
  }

  // Counts and words a test can change, to see a wrong one on the chip.
  std::uint16_t mass_erase_tail = 0x11AA;  // 4 x 65535 + 4522 = 266662 cycles in all
  // 13,333 cycles. With 9,999 the last word of a 512-byte segment stays unerased.
  std::uint16_t segment_erase_cycles = 0x3415;
  // 60 cycles for each word. With 29, a word meant to be 0x0000 reads 0x8000.
  std::uint16_t macro_program_cycles = 0x3C;
  std::array<std::uint16_t, 3> guard_words = {0x5AF0, 0xA50F, 0x0FF0};

  // Polls made by the latest ProgramBlockVerified.
  int polls = 0;

 private:
  // Moves the simulated clock forward; no real time passes.
  void Pause() {
    if (pause_after_start_us != 0) host_.A().AdvanceTo(host_.A().Now() + pause_after_start_us);
  }

  TargetHost& host_;
  ConnectionHost& c_;
  std::uint16_t device_number_;
  Words ram_save_;
  bool k3_ = false;
};

}  // namespace zora::sim::test
