// The bytes every target step sends, frame by frame, on a virtual line against a scripted
// adapter: the JTAG lists record by record as the steps are laid down (in the values of JTAG
// versions 0 and 1, and translated for version 2), the memory and adapter-memory transfers, the
// macros and the routines in target RAM.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "step_adapter.h"

namespace veldor::target::test {
namespace {

using link::LinkStatus;

// Gives a frame with an empty data part. Frames compare by code and data together, so a command
// expected this way fails the test if the step sends even one data byte with it.
Frame Command(std::uint8_t code) { return {code, {}}; }

// The millivolts pass through link::VoltageCode here, so the expected frame pins the channel and
// the voltage a step asks for, while the conversion to a code is taken from the link layer and not
// checked by these tests.
Frame Voltage(int channel, int millivolts) {
  return Words(0x25, {static_cast<std::uint16_t>(channel),
                      static_cast<std::uint16_t>(link::VoltageCode(channel, millivolts))});
}

// A write into adapter memory: address, byte count, the bytes (padded to an even count).
Frame AdapterWrite(std::uint16_t address, const Bytes& bytes) {
  // The count word holds the length before padding. One byte 0x81 for address 0x004E becomes 4E 00
  // 01 00 81 00: count 1, then the byte and a filler. The scripted adapter stores only as many
  // bytes as the count says, so the filler never reaches its memory.
  Frame f{0x30, {}};
  PutWord(f.data, address);
  PutWord(f.data, static_cast<std::uint16_t>(bytes.size()));
  f.data.insert(f.data.end(), bytes.begin(), bytes.end());
  if (f.data.size() % 2 != 0) f.data.push_back(0);
  return f;
}

// Macros kept in adapter memory use the same four bytes per record as a 0x28 list (level, kind,
// value low byte first), so the list builder serves for both and only its frame code is dropped.
Bytes RecordBytes(std::initializer_list<Rec> records) { return Jtag(records).data; }

// A word write (0x12) of more than 27 words goes out as a first frame and continuations.
std::vector<Frame> WordWrite(std::uint16_t address, const std::vector<std::uint16_t>& words) {
  // The words are flattened to bytes first because the split into frames is counted in bytes.
  Bytes all;
  for (const auto w : words) PutWord(all, w);
  std::vector<Frame> frames;
  Frame first{0x12, {}};
  PutWord(first.data, address);
  // The count covers the whole write, not just the part in this frame; the continuations carry no
  // address or count of their own.
  PutWord(first.data, static_cast<std::uint16_t>(all.size()));
  // Address and count take 4 bytes, so 54 bytes of words fill the first frame to 58 data bytes,
  // the same size a full continuation has. 64 words are 128 bytes and go out as 54, 58 and 16.
  const std::size_t head = std::min<std::size_t>(all.size(), 54);
  first.data.insert(first.data.end(), all.begin(), all.begin() + static_cast<std::ptrdiff_t>(head));
  frames.push_back(first);
  // Does not run at all when everything fitted in the first frame, so a write of up to 27 words is
  // a single 0x12 frame. The 28-word clock routine leaves exactly one word for a continuation.
  for (std::size_t at = head; at < all.size(); at += 58) {
    const std::size_t n = std::min<std::size_t>(all.size() - at, 58);
    frames.push_back({0xFE, Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                  all.begin() + static_cast<std::ptrdiff_t>(at + n))});
  }
  return frames;
}

// Keeps the order of the parts, which matters because the recorded frames are compared as a
// sequence. Single frames are passed as a braced list of their own.
std::vector<Frame> Join(std::initializer_list<std::vector<Frame>> parts) {
  std::vector<Frame> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- the lists as the steps are laid down ----

const std::vector<Frame> kHoldWatchdog = {Jtag({{1, 3, 0x11}, {1, 1, 0x32}}),
                                          Words(0x12, {0x0120, 2, 0x5A80}),
                                          Words(0x11, {0x0120, 1})};
// The halt differs from the release in bit 0x0008: the control value goes from 0x2201 to 0x2209
// here, and kUnhalt puts 0x2201 back.
const Frame kHalt = Jtag({{1, 3, 0x13}, {1, 0, 0x2201}, {1, 3, 0x41}, {1, 0, 0x3FFF},
                          {0, 3, 0x13}, {0, 0, 0x2209}, {1, 2, 0}});
// The same records as kHalt with the two control values translated: the bit 0x0200 appears as
// 0x0400, so 0x2201 becomes 0x2401 and 0x2209 becomes 0x2409. The other records are unchanged.
const Frame kHaltV2 = Jtag({{1, 3, 0x13}, {1, 0, 0x2401}, {1, 3, 0x41}, {1, 0, 0x3FFF},
                            {0, 3, 0x13}, {0, 0, 0x2409}, {1, 2, 0}});
// Sent both by SetCpuHalted(false) and by the steps that end a flash or OTP write, so a change to
// the release sequence shows up in several tests at once.
const Frame kUnhalt = Jtag({{0, 3, 0x13}, {0, 0, 0x2201}, {0, 3, 0x84}, {1, 2, 0}});
const Frame kUnhaltV2 = Jtag({{0, 3, 0x13}, {0, 0, 0x2401}, {0, 3, 0x84}, {1, 2, 0}});
// Expected on its own from FlashRegisterInit and again as the last frame of the full reset for the
// earlier JTAG versions. The quick resets expected below end without it.
const Frame kFlashRegisterInit =
    Jtag({{1, 3, 0x11}, {1, 1, 0x02}, {1, 3, 0x19}, {1, 0, 0x0080}, {1, 0, 0x0880},
          {1, 0, 0x0080}, {1, 0, 0x0880}, {1, 0, 0}, {1, 3, 0x11}, {1, 1, 0x22}});
// Three frames in a fixed order: the list that holds the capture, then two commands without data.
// OTP writing expects this group at its start and again at its end.
const std::vector<Frame> kJtagPuc = {
    Jtag({{1, 3, 0x13}, {1, 0, 0x2A41}, {0, 5, 0}, {1, 0, 0x2241}, {0, 3, 0x84}, {1, 0, 0xAAAA}}),
    Command(0x24), Command(0x22)};
// JtagPuc's capture is its sixth record.
const std::vector<std::uint16_t> kPucSeen = {0, 0, 0, 0, 0, 0xFFFE};

// Loaded at 0x0200, so its second and third words, both zero here, lie at 0x0202 and 0x0204. Those
// are the two words LoadFunclet reads back as the count. The scripted adapter runs no code and
// does not store 0x12 writes; a test puts the count into its memory beforehand.
const std::vector<std::uint16_t> kClockRoutinePmode1 = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232,
    0x40F2, 0x0085, 0x0057, 0x43C2, 0x0058, 0x40F2, 0x00C0, 0x0056, 0x4382, 0x0202,
    0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
// Expected when limits.pmode is 2; the rig starts with 1. It is five words longer than the other
// routine, 33 words or 66 bytes, and so splits into frames of 54 and 12 bytes. The count cells
// stay at the same two addresses.
const std::vector<std::uint16_t> kClockRoutinePmode2 = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232, 0xD032,
    0x0040, 0x43C2, 0x0050, 0x40F2, 0x0098, 0x0051, 0x43C2, 0x0052, 0x43C2, 0x0053, 0x43C2,
    0x0054, 0x4382, 0x0202, 0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
// 37 words, or 74 bytes, from 0x0200 on end at 0x0249. That keeps the routine below 0x024C, where
// ProgramBlockVerified puts the address, the word count and the data of a block. A longer routine
// would run into that area.
const std::vector<std::uint16_t> kProgramRoutine = {
    0x3FFF, 0xC232, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x40B2, 0xA540, 0x0128, 0xB392,
    0x012C, 0x23FD, 0x4ABF, 0x0000, 0x532F, 0x831E, 0x23F8, 0xB392, 0x012C, 0x23FD,
    0x40B2, 0xA500, 0x0128, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x9ABF, 0x0000, 0x2403,
    0x4F82, 0x0250, 0x3FFF, 0x532F, 0x831E, 0x23F7, 0x3FDB};

// Builds the whole sequence of LoadFunclet; only the clock routine and the second word written at
// 0x0128 vary between the cases.
std::vector<Frame> LoadFuncletFrames(const std::vector<std::uint16_t>& clock_routine,
                                     std::uint16_t fctl2) {
  // The three reads take 24, 24 and 16 words, together the 64 words from 0x0200 to 0x027F, which
  // is also the range RestoreRam writes. They must come before the first upload, which overwrites
  // part of that range. The count is read before the program routine goes to the same address
  // 0x0200, because that upload replaces the count cells.
  return Join({kHoldWatchdog,
               {Words(0x21, {0x0200, 24}), Words(0x21, {0x0230, 24}), Words(0x21, {0x0260, 16})},
               WordWrite(0x0200, clock_routine),
               {Words(0x16, {0, 0x0200}),
                Jtag({{1, 3, 0x15}, {1, 2, 0xFA00}, {1, 3, 0x11}, {1, 1, 0x22}}),
                Words(0x21, {0x0202, 2}), Words(0x12, {0x0128, 6, 0xA500, fctl2, 0xA500})},
               WordWrite(0x0200, kProgramRoutine)});
}

// BeginOtpWrite and EndOtpWrite between the JTAG resets before and after them, the CPU halted
// first except on JTAG version 0; the control signal words are what the cases vary: `first` and
// `last` of the begin list, and `pulse` with the programming pulse of EndOtpWrite.
std::vector<Frame> OtpWriteFrames(bool halts, std::uint16_t first, std::uint16_t last,
                                  std::uint16_t pulse) {
  std::vector<Frame> write;
  if (halts) write.push_back(kHalt);
  const std::vector<Frame> rest = {
      Jtag({{0, 3, 0x13}, {0, 0, first}, {0, 3, 0x83}, {0, 0, 0x0120}, {0, 3, 0x85},
            {1, 0, 0x5A80}, {0, 3, 0x83}, {0, 0, 0x0054}, {0, 3, 0x85}, {1, 0, 0},
            {0, 3, 0x13}, {0, 0, last}, {1, 5, 0}}),
      Voltage(1, 12500), Words(0x26, {0x10}),
      Jtag({{0, 0, pulse}, {1, 5, 0}}), Words(0x26, {0x0D}), Voltage(1, 6000),
      Jtag({{0, 3, 0x13}, {0, 0, 0x2241}}), kUnhalt};
  write.insert(write.end(), rest.begin(), rest.end());
  return Join({kJtagPuc, write, kJtagPuc});
}

// One row of a byte test. An empty arrange means the rig is used as its constructor leaves it, and
// frames must list everything the step sends, with nothing extra and nothing left out.
struct StepCase {
  std::string name;
  std::function<void(StepRig&)> arrange;
  std::function<bool(StepRig&)> step;  // true when the step reports success
  std::vector<Frame> frames;
};

// Each case on a rig of its own, from the first frame of the step on.
void Check(const StepCase& c) {
  // The cases run in a loop through this one function, so without the trace a failure would not
  // tell which row it belongs to.
  SCOPED_TRACE(c.name);
  StepRig rig;
  // Clearing comes before arrange, so an arrange function that sent a frame itself would put it
  // into the comparison. Those in this file only set state and answers.
  rig.adapter.Clear();
  if (c.arrange) c.arrange(rig);
  // An expectation and not an assertion: if the step fails, the frames are still compared, and the
  // difference shows how far the sequence got.
  EXPECT_TRUE(c.step(rig));
  EXPECT_EQ(rig.adapter.frames, c.frames);
}

// Covers TargetControl. In the RST/NMI case each change to 0x4E or 0x4F is a read followed by a
// write that alters only bit 0. With 0x4E starting at 0x80, the writes are 0x81, 0x80 and 0x81, so
// the upper bit must survive the pulse. ConnectJtag takes its 3000 mV from the selected_vcc of the
// rig.
TEST(StepBytes, ConnectionSteps) {
  const StepCase cases[] = {
      {"HoldWatchdog", {}, [](StepRig& f) { return f.control.HoldWatchdog(); }, kHoldWatchdog},
      {"ConnectJtag", {}, [](StepRig& f) { return f.control.ConnectJtag(); },
       {Command(0x06), Voltage(0, 3000), Voltage(1, 6000), Command(0x07)}},
      {"ResetTarget PUC, the adapter's reset sees the vector",
       {},
       [](StepRig& f) { return f.control.ResetTarget(ResetMode::kPuc) == ResetOutcome::kOk; },
       {Command(0x18)}},
      {"ResetTarget PUC, full reset after a quick reset that saw another address",
       [](StepRig& f) {
         // 0x1234 is neither the reset vector address 0xFFFE nor the blown-fuse answer 0x5555, so
         // the quick reset decides nothing and the full reset has to follow.
         f.adapter.reset_answer = 0x1234;
         // Results are used up one vector per 0x28 frame. The two empty ones answer zeros and hold
         // the places of the first two lists, so 0xFFFE reaches the second record of the third
         // list, where the full reset captures. The closing flash register list finds the queue
         // empty and also gets zeros.
         f.adapter.jtag_results = {{}, {}, {0, 0xFFFE}};
       },
       [](StepRig& f) { return f.control.ResetTarget(ResetMode::kPuc) == ResetOutcome::kOk; },
       {Command(0x18),
        Jtag({{1, 3, 0x13}, {1, 0, 0x2A41}, {0, 2, 0}, {1, 0, 0x2241}, {0, 2, 0}, {1, 2, 0}}),
        Jtag({{1, 3, 0x15}, {1, 3, 0x11}, {1, 1, 0x32}, {1, 1, 0x3A}, {0, 2, 0}, {1, 1, 0x22}}),
        Jtag({{0, 3, 0x84}, {1, 0, 0xAAAA}}), Command(0x24), kFlashRegisterInit}},
      {"ResetTarget PUC, version 2",
       [](StepRig& f) {
         // For version 2 the quick reset consists of JTAG lists and no 0x18 is sent, so
         // reset_answer has no effect. The capture is the second record of the second list.
         f.Version2();
         f.adapter.jtag_results = {{}, {0, 0xFFFE}};
       },
       [](StepRig& f) { return f.control.ResetTarget(ResetMode::kPuc) == ResetOutcome::kOk; },
       {Jtag({{1, 3, 0x11}, {1, 1, 0x34}, {1, 1, 0x3C}, {0, 5, 0}, {1, 1, 0x34}}),
        Jtag({{0, 3, 0x84}, {1, 0, 0xAAAA}}), Command(0x24)}},
      {"ResetTarget pulse on RST/NMI",
       [](StepRig& f) { f.adapter.adapter_memory[0x4E] = 0x80; },
       [](StepRig& f) { return f.control.ResetTarget(ResetMode::kPin) == ResetOutcome::kOk; },
       {Command(0x06),
        Words(0x2F, {0x004E, 1}), AdapterWrite(0x004E, {0x81}),
        Words(0x2F, {0x004F, 1}), AdapterWrite(0x004F, {0x01}),
        Words(0x2F, {0x004E, 1}), AdapterWrite(0x004E, {0x80}),
        Words(0x2F, {0x004E, 1}), AdapterWrite(0x004E, {0x81}),
        Words(0x2F, {0x004F, 1}), AdapterWrite(0x004F, {0x00}),
        Command(0x07)}},
      {"JtagPuc", [](StepRig& f) { f.adapter.jtag_results = {kPucSeen}; },
       [](StepRig& f) { return f.control.JtagPuc(); }, kJtagPuc},
      {"SetCpuHalted", {},
       [](StepRig& f) {
         // Halt and release are checked in one step so that their order is pinned too. If the halt
         // fails, the && skips the release and its frame is missing from the recording.
         return f.control.SetCpuHalted(true) == LinkStatus::kOk &&
                f.control.SetCpuHalted(false) == LinkStatus::kOk;
       },
       {kHalt, kUnhalt}},
      {"SetCpuHalted, version 2", [](StepRig& f) { f.Version2(); },
       [](StepRig& f) {
         // Makes the same calls as the case before; only the version set in arrange differs, so
         // the changed values come from the translation and not from the caller.
         return f.control.SetCpuHalted(true) == LinkStatus::kOk &&
                f.control.SetCpuHalted(false) == LinkStatus::kOk;
       },
       {kHaltV2, kUnhaltV2}},
      {"FlashRegisterInit", {},
       [](StepRig& f) { return f.control.FlashRegisterInit() == LinkStatus::kOk; },
       {kFlashRegisterInit}},
      {"ReadConfigFuses", [](StepRig& f) { f.adapter.jtag_results = {{0, 0x0C2E}}; },
       [](StepRig& f) {
         // Starts at 0 so that the comparison fails if the call reports success without storing a
         // value. The answer 0x0C2E is scripted for the second record, the one after the
         // instruction.
         std::uint16_t fuses = 0;
         return f.control.ReadConfigFuses(fuses) && fuses == 0x0C2E;
       },
       {Jtag({{1, 3, 0x29}, {1, 1, 0}})}},
      {"ReadIdBlock, version 2: the read macro",
       [](StepRig& f) {
         // The block is 16 bytes, so 8 words from 0x0FF0 reach up to 0x0FFE. Filling the first and
         // the last word lets the check notice a read that is shifted or too short. The 0x39 frame
         // carries the address low byte first, then the word count 8 and a zero byte.
         f.Version2();
         f.control.info().id_address = 0x0FF0;
         f.adapter.Word(0x0FF0) = 0x16F1;
         f.adapter.Word(0x0FFE) = 0xA55A;
       },
       [](StepRig& f) {
         // Words are unpacked low byte first: 0x16F1 must give 0xF1 then 0x16, and 0xA55A at the
         // end 0x5A then 0xA5.
         std::array<std::uint8_t, 16> block{};
         return f.control.ReadIdBlock(block) && block[0] == 0xF1 && block[1] == 0x16 &&
                block[14] == 0x5A && block[15] == 0xA5;
       },
       {AdapterWrite(0x0300, RecordBytes({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 5, 0},
                                          {0, 0xF0, 2}, {0, 0xFF, 0xFFFF}})),
        AdapterWrite(0x0252, {0x00, 0x03}), kHaltV2,
        Frame{0x39, {0xF0, 0x0F, 8, 0}}, kUnhaltV2}},
      {"ReleaseJtag", {}, [](StepRig& f) { return f.control.ReleaseJtag(); },
       {Words(0x26, {0}), Command(0x18), Jtag({{1, 3, 0x15}}), Command(0x06)}},
  };
  for (const StepCase& c : cases) Check(c);
}

// No case here scripts an answer, so each list is answered with zeros and the steps must still
// succeed. Main and information memory are tested in pairs because their flash values differ in
// bit 0x0100, as in 0x08B1 against 0x09B1 for a mass erase.
TEST(StepBytes, FlashThroughJtag) {
  // Five records of 4 bytes make 20, or 0x14, bytes. The parts of the program macro therefore lie
  // end to end at 0x0300, 0x0314 and 0x0328, and adding a record to one part means moving those
  // after it.
  const Bytes macro_main_1 =
      RecordBytes({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 0xF0, 2}, {0, 3, 0x19}});
  // The only part that depends on the kind of memory; the first and third parts and the closing
  // list are the same for both.
  const Bytes macro_main_2 = RecordBytes(
      {{0, 0, 0x1883}, {0, 0, 0x1887}, {0, 0, 0x188F}, {0, 2, 0x3C}, {0, 0, 0x1885}});
  // Each flash value has bit 0x0100 set compared with the main memory part, 0x1983 for 0x1883. The
  // 0x3C record has another kind and does not change.
  const Bytes macro_info_2 = RecordBytes(
      {{0, 0, 0x1983}, {0, 0, 0x1987}, {0, 0, 0x198F}, {0, 2, 0x3C}, {0, 0, 0x1985}});
  // Ends with a record of kind 0xFF, as the read macro does. The first two parts have no such
  // record, since the macro continues behind them.
  const Bytes macro_3 = RecordBytes({{0, 0, 0x0880}, {0, 3, 0x83}, {0, 0, 0x012C}, {0, 3, 0x85},
                                     {1, 0, 0xA500}, {1, 0xFF, 0xFFFF}});
  // Goes out after the macro is stored and the CPU is halted. It pairs address 0x0128 with 0xA540
  // and 0x012C with 0xA500; EndFlashWrite later puts 0xA500 at 0x0128 and releases the CPU.
  const Frame begin_write = Jtag({{1, 3, 0x13}, {1, 0, 0x0248}, {0, 3, 0x83}, {0, 0, 0x0128},
                                  {0, 3, 0x85}, {1, 0, 0xA540}, {0, 3, 0x83}, {0, 0, 0x012C},
                                  {0, 3, 0x85}, {1, 0, 0xA500}, {0, 3, 0x19}, {0, 0, 0x0880}});
  // The segment address appears once in the EraseSegment frames, as the second to last record of
  // the first list. PrepareFlashJtag and MassErase begin by holding the watchdog, while
  // EraseSegment sends no such frames.
  const StepCase cases[] = {
      {"PrepareFlashJtag", {}, [](StepRig& f) { return f.steps.PrepareFlashJtag(); },
       Join({kHoldWatchdog,
             {Jtag({{1, 3, 0x19}, {1, 0, 0x0880}, {1, 3, 0x13}, {1, 0, 0x3209}, {1, 3, 0x41},
                    {1, 0, 0x3FFF}, {0, 2, 0}, {1, 2, 0}, {0, 3, 0x13}, {0, 0, 0x0208}})}})},
      {"MassErase of the information memory", {},
       [](StepRig& f) { return f.steps.MassErase(true); },
       Join({kHoldWatchdog,
             {Jtag({{1, 3, 0x11}, {1, 1, 0x02}, {1, 3, 0x19}}),
              Jtag({{1, 0, 0x09B1}, {1, 0, 0x09B5}, {1, 2, 0xFFFF}, {1, 2, 0xFFFF},
                    {1, 2, 0xFFFF}, {1, 2, 0xFFFF}, {1, 2, 0x11AA}, {1, 0, 0x09A5},
                    {1, 0, 0x0880}, {1, 3, 0x11}, {1, 1, 0x22}})}})},
      {"MassErase of the main memory", {},
       [](StepRig& f) { return f.steps.MassErase(false); },
       Join({kHoldWatchdog,
             {Jtag({{1, 3, 0x11}, {1, 1, 0x02}, {1, 3, 0x19}}),
              Jtag({{1, 0, 0x08B1}, {1, 0, 0x08B5}, {1, 2, 0xFFFF}, {1, 2, 0xFFFF},
                    {1, 2, 0xFFFF}, {1, 2, 0xFFFF}, {1, 2, 0x11AA}, {1, 0, 0x08A5},
                    {1, 0, 0x0880}, {1, 3, 0x11}, {1, 1, 0x22}})}})},
      {"EraseSegment 0xFC00 of the main memory", {},
       [](StepRig& f) { return f.steps.EraseSegment(0xFC00, false); },
       {Jtag({{0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85}, {0, 0, 0xA502}, {1, 2, 0},
              {0, 3, 0x83}, {0, 0, 0x012C}, {0, 3, 0x85}, {0, 0, 0xA500}, {1, 2, 0},
              {0, 3, 0x83}, {0, 0, 0xFC00}, {1, 2, 0}}),
        Jtag({{0, 3, 0x19}, {0, 0, 0x0891}, {0, 0, 0x0895}, {0, 2, 0x3415}, {0, 0, 0x0885}}),
        Jtag({{0, 0, 0x1880}, {0, 0, 0x0880}, {0, 3, 0x13}, {0, 0, 0x0209}, {1, 2, 0},
              {0, 3, 0x13}, {0, 0, 0x0208}, {0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85},
              {0, 0, 0xA500}, {1, 2, 0}})}},
      {"EraseSegment 0x1000 of the information memory", {},
       [](StepRig& f) { return f.steps.EraseSegment(0x1000, true); },
       {Jtag({{0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85}, {0, 0, 0xA502}, {1, 2, 0},
              {0, 3, 0x83}, {0, 0, 0x012C}, {0, 3, 0x85}, {0, 0, 0xA500}, {1, 2, 0},
              {0, 3, 0x83}, {0, 0, 0x1000}, {1, 2, 0}}),
        Jtag({{0, 3, 0x19}, {0, 0, 0x0991}, {0, 0, 0x0995}, {0, 2, 0x3415}, {0, 0, 0x0985}}),
        Jtag({{0, 0, 0x1880}, {0, 0, 0x0880}, {0, 3, 0x13}, {0, 0, 0x0209}, {1, 2, 0},
              {0, 3, 0x13}, {0, 0, 0x0208}, {0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85},
              {0, 0, 0xA500}, {1, 2, 0}})}},
      {"EndErase", {}, [](StepRig& f) { return f.steps.EndErase(); },
       {Jtag({{0, 3, 0x13}, {0, 1, 0x2201}, {0, 3, 0x19}, {0, 1, 0x0800}, {1, 3, 0x11},
              {1, 1, 0x32}})}},
      {"BeginFlashWrite of the main memory: the program macro, the halt, the list", {},
       [](StepRig& f) { return f.steps.BeginFlashWrite(false); },
       Join({kHoldWatchdog,
             {AdapterWrite(0x0300, macro_main_1), AdapterWrite(0x0314, macro_main_2),
              AdapterWrite(0x0328, macro_3), AdapterWrite(0x0250, {0x00, 0x03}), kHalt,
              begin_write}})},
      {"BeginFlashWrite of the information memory", {},
       [](StepRig& f) { return f.steps.BeginFlashWrite(true); },
       Join({kHoldWatchdog,
             {AdapterWrite(0x0300, macro_main_1), AdapterWrite(0x0314, macro_info_2),
              AdapterWrite(0x0328, macro_3), AdapterWrite(0x0250, {0x00, 0x03}), kHalt,
              begin_write}})},
      {"EndFlashWrite", {}, [](StepRig& f) { return f.steps.EndFlashWrite(); },
       {Jtag({{0, 3, 0x83}, {0, 0, 0x0128}, {0, 3, 0x85}, {1, 0, 0xA500}}), kUnhalt,
        Jtag({{0, 3, 0x19}, {0, 0, 0x0800}, {1, 3, 0x11}, {1, 1, 0x32}})}},
  };
  for (const StepCase& c : cases) Check(c);
}

// Covers loading the routine, running one block through it and writing RAM back. The RestoreRam
// case runs on a rig where LoadFunclet was never called, which is why 64 zero words are expected.
TEST(StepBytes, FlashWithTheRoutineInRam) {
  // The count reaches the frames only through the last hex digit of the second word at 0x0128:
  // 0xA54F for a count of 50000 (0xC350), 0xA54A for 32768.
  const StepCase cases[] = {
      // The count 50000 gives the divider 15.
      {"LoadFunclet, basic clock",
       [](StepRig& f) { f.adapter.Word(0x0204) = 0xC350; },
       [](StepRig& f) { return f.steps.LoadFunclet(false); },
       LoadFuncletFrames(kClockRoutinePmode1, 0xA54F)},
      // A high counter word above 1 counts as 0: the count is the low word, 0x8000.
      {"LoadFunclet, frequency-locked loop",
       [](StepRig& f) {
         // Switches LoadFunclet to the longer clock routine; the rest of the sequence keeps its
         // shape.
         f.state.limits.pmode = 2;
         // The high word is at 0x0202 and the low word at 0x0204. Taken at face value, 2 and
         // 0x8000 would be 163840; with the high word dropped the count is 32768, which gives the
         // digit 10 in 0xA54A.
         f.adapter.Word(0x0202) = 2;
         f.adapter.Word(0x0204) = 0x8000;
       },
       [](StepRig& f) { return f.steps.LoadFunclet(false); },
       LoadFuncletFrames(kClockRoutinePmode2, 0xA54A)},
      {"ProgramBlockVerified",
       [](StepRig& f) { f.adapter.jtag_results = {{}, {0x0200}, {0x0202}}; },
       [](StepRig& f) {
         // The block goes to 0x024C as target address 0xC010, word count 2 and the two words. The
         // lists with the single record 0x5555 are then answered with 0x0200 and 0x0202, and the
         // step stops asking after the second.
         const std::array<std::uint16_t, 2> words = {0x1234, 0xABCD};
         // Only the outcome is compared, so the other contents of the verdict are not covered by
         // this case.
         return f.steps.ProgramBlockVerified(0x12, 0xC010, words).outcome ==
                BlockVerdict::Outcome::kVerified;
       },
       {Words(0x12, {0x024C, 4, 0xC010, 2, 0x1234, 0xABCD}), Words(0x16, {0, 0x0202}),
        Jtag({{1, 3, 0x15}, {1, 3, 0x84}}), Jtag({{1, 0, 0x5555}}), Jtag({{1, 0, 0x5555}}),
        Jtag({{1, 3, 0x11}, {1, 1, 0x22}})}},
      {"RestoreRam", {}, [](StepRig& f) { return f.steps.RestoreRam(); },
       WordWrite(0x0200, std::vector<std::uint16_t>(64, 0))},
  };
  for (const StepCase& c : cases) Check(c);
}

TEST(StepBytes, EpromOtpAndTheFuse) {
  const StepCase cases[] = {
      {"ApplyVpp onto TEST", {}, [](StepRig& f) { return f.steps.ApplyVpp(12500); },
       {Voltage(1, 12500), Words(0x26, {0x10})}},
      {"ApplyVpp onto TDI for a small package",
       [](StepRig& f) { f.control.info().device_number = 0x0121; },
       [](StepRig& f) { return f.steps.ApplyVpp(12000); },
       {Voltage(1, 12000), Words(0x26, {0x0D}), Words(0x26, {0x07})}},
      {"BeginOtpWrite and EndOtpWrite, JTAG version 0",
       [](StepRig& f) {
         f.control.info().jtag_version = 0;
         f.control.info().device_number = 0x06A3;  // low four bits 3: ignored on version 0
         f.adapter.jtag_results = {kPucSeen, {}, {}, {}, {}, kPucSeen};
       },
       [](StepRig& f) { return f.steps.BeginOtpWrite() && f.steps.EndOtpWrite(); },
       OtpWriteFrames(false, 0x2240, 0x6240, 0x6241)},
      {"BeginOtpWrite and EndOtpWrite, a device number ending in 3",
       [](StepRig& f) {
         f.control.info().device_number = 0x06A3;
         f.adapter.jtag_results = {kPucSeen, {}, {}, {}, {}, {}, kPucSeen};
       },
       [](StepRig& f) { return f.steps.BeginOtpWrite() && f.steps.EndOtpWrite(); },
       OtpWriteFrames(true, 0x2248, 0x6248, 0x6249)},
      {"BeginOtpWrite and EndOtpWrite, another device number",
       [](StepRig& f) {
         f.control.info().device_number = 0x04A2;
         f.adapter.jtag_results = {kPucSeen, {}, {}, {}, {}, {}, kPucSeen};
       },
       [](StepRig& f) { return f.steps.BeginOtpWrite() && f.steps.EndOtpWrite(); },
       OtpWriteFrames(true, 0x2248, 0x2248, 0x2249)},
      // After the blow the chip answers like a blown fuse: the reset answers 0x5555 before and
      // after the pulse on RST/NMI, and the step reports success.
      {"BlowFuseSequence",
       [](StepRig& f) {
         f.adapter.jtag_results = {kPucSeen};
         f.adapter.reset_answer = 0x5555;
       },
       [](StepRig& f) { return f.steps.BlowFuseSequence(); },
       Join({kJtagPuc,
             {kHalt, Jtag({{1, 3, 0x13}, {0, 0, 0x6248}}), Voltage(1, 6500), Words(0x26, {0x10}),
              Words(0x20, {0x5AF0, 0xA50F, 0x0FF0}), Jtag({{1, 3, 0x15}}), Command(0x06),
              Command(0x06), Voltage(0, 3000), Voltage(1, 6000), Command(0x07), Command(0x18),
              Command(0x06), Words(0x2F, {0x004E, 1}), AdapterWrite(0x004E, {0x01}),
              Words(0x2F, {0x004F, 1}), AdapterWrite(0x004F, {0x01}), Words(0x2F, {0x004E, 1}),
              AdapterWrite(0x004E, {0x00}), Words(0x2F, {0x004E, 1}),
              AdapterWrite(0x004E, {0x01}), Words(0x2F, {0x004F, 1}),
              AdapterWrite(0x004F, {0x00}), Command(0x07), Command(0x18)}})},
  };
  for (const StepCase& c : cases) Check(c);
}

// ---- what the steps make of the answers ----

TEST(StepResults, ResetTargetTellsWhatTheCaptureShowed) {
  // A row combines the answers fed to the adapter with the outcome ResetTarget must draw from
  // them. The frames are left to the byte tests above.
  struct Case {
    std::string name;
    ResetMode mode;
    bool version2;
    // The kPin rows pass 0 here, as the pulse is judged by the answer to 0x07 and not by a
    // capture.
    std::uint16_t quick_answer;                        // 0x18, or the version-2 capture
    // Empty when no full capture is to be queued, either because the quick reset already settles
    // the matter or because the list is refused.
    std::vector<std::uint16_t> full_capture;           // the full reset's capture list
    std::uint16_t lines_on_word0;
    std::vector<std::uint8_t> refuse;
    ResetOutcome outcome;
  };
  // The quick capture has three ways out: 0xFFFE is success, 0x5555 is a blown fuse, and another
  // value leads to the full reset. After the full reset such a value is final and gives
  // kNoResetVector. Refusing 0x28 together with the quick answer 0x1234 makes the failure fall in
  // the full reset, since 0x18 itself is still answered.
  const Case cases[] = {
      {"quick reset sees the vector", ResetMode::kPuc, false, 0xFFFE, {}, 1, {}, ResetOutcome::kOk},
      {"quick reset sees a blown fuse", ResetMode::kPuc, false, 0x5555, {}, 1, {},
       ResetOutcome::kFuseBlown},
      {"full reset sees the vector", ResetMode::kPuc, false, 0x1234, {0, 0xFFFE}, 1, {},
       ResetOutcome::kOk},
      {"full reset sees a blown fuse", ResetMode::kPuc, false, 0x1234, {0, 0x5555}, 1, {},
       ResetOutcome::kFuseBlown},
      {"full reset sees another address", ResetMode::kPuc, false, 0x1234, {0, 0xC000}, 1, {},
       ResetOutcome::kNoResetVector},
      {"version 2 quick reset sees a blown fuse", ResetMode::kPuc, true, 0x5555, {}, 1, {},
       ResetOutcome::kFuseBlown},
      {"version 2 full reset sees another address", ResetMode::kPuc, true, 0x0000, {0, 0x0000}, 1,
       {}, ResetOutcome::kNoResetVector},
      {"the adapter refuses its reset", ResetMode::kPuc, false, 0xFFFE, {}, 1, {0x18},
       ResetOutcome::kLinkFailed},
      {"the full reset's list is refused", ResetMode::kPuc, false, 0x1234, {}, 1, {0x28},
       ResetOutcome::kLinkFailed},
      {"the target answers after the pulse", ResetMode::kPin, false, 0, {}, 1, {},
       ResetOutcome::kOk},
      {"the target is silent after the pulse", ResetMode::kPin, false, 0, {}, 0, {},
       ResetOutcome::kNoAnswer},
      {"adapter memory refused", ResetMode::kPin, false, 0, {}, 1, {0x2F},
       ResetOutcome::kLinkFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row, since results left in the queue by one row would otherwise answer
    // the lists of the next.
    StepRig rig;
    if (c.version2) rig.Version2();
    rig.adapter.reset_answer = c.quick_answer;
    rig.adapter.lines_on[0] = c.lines_on_word0;
    rig.adapter.refuse = c.refuse;
    // Version 2 does not ask with 0x18, so the quick answer has to be supplied as the second
    // record of the second list. This assignment must come before the full capture is appended.
    if (c.version2) rig.adapter.jtag_results = {{}, {0, c.quick_answer}};
    // The full reset captures in its third list, so two empty results go ahead of it. The capture
    // ends up third in the queue, or fifth on version 2, where the two quick reset lists come
    // first.
    if (!c.full_capture.empty()) {
      rig.adapter.jtag_results.push_back({});
      rig.adapter.jtag_results.push_back({});
      rig.adapter.jtag_results.push_back(c.full_capture);
    }
    EXPECT_EQ(rig.control.ResetTarget(c.mode), c.outcome);
  }
}

TEST(StepResults, LinkFailuresComeBackAsTheLinksStatus) {
  StepRig rig;
  auto& adapter = rig.adapter;
  auto& control = rig.control;
  // A refused command is answered with the error byte, which these calls must hand back as
  // kAdapterError instead of a plain false.
  adapter.refuse = {0x28};
  EXPECT_EQ(control.SetCpuHalted(true), LinkStatus::kAdapterError);
  EXPECT_EQ(control.SetCpuHalted(false), LinkStatus::kAdapterError);
  EXPECT_EQ(control.FlashRegisterInit(), LinkStatus::kAdapterError);
  std::uint16_t word = 0;
  // 0x39 is the read itself; the adapter memory writes before it still succeed.
  adapter.refuse = {0x39};
  EXPECT_EQ(control.FastReadWords(0x0FF0, std::span<std::uint16_t, 1>(&word, 1)),
            LinkStatus::kAdapterError);
  // Now the write into adapter memory is refused, so the call has to fail while preparing the
  // macro. This also shows that the macro is sent again after the failed read.
  adapter.refuse = {0x30};
  EXPECT_EQ(control.FastReadWords(0x0FF0, std::span<std::uint16_t, 1>(&word, 1)),
            LinkStatus::kAdapterError);
  // With nothing refused the same call must work, so the earlier failures leave nothing behind
  // that blocks a later read.
  adapter.refuse = {};
  adapter.Word(0x0FF0) = 0xF216;
  EXPECT_EQ(control.FastReadWords(0x0FF0, std::span<std::uint16_t, 1>(&word, 1)),
            LinkStatus::kOk);
  // The variable was 0 until now, so this value can only have come from the successful read.
  EXPECT_EQ(word, 0xF216);
}

TEST(StepResults, AFailedListRecordsACommunicationFailure) {
  struct Case {
    std::string name;
    std::function<bool(StepRig&)> step;
  };
  // Steps that return only a bool, each of which sends at least one 0x28 list. ReleaseJtag sends
  // 0x26 and 0x18 first; those are accepted, and it fails at its list.
  const Case cases[] = {
      {"EndErase", [](StepRig& f) { return f.steps.EndErase(); }},
      {"EraseSegment", [](StepRig& f) { return f.steps.EraseSegment(0xC000, false); }},
      {"EndFlashWrite", [](StepRig& f) { return f.steps.EndFlashWrite(); }},
      {"JtagPuc", [](StepRig& f) { return f.control.JtagPuc(); }},
      {"ReleaseJtag", [](StepRig& f) { return f.control.ReleaseJtag(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    rig.adapter.refuse = {0x28};
    EXPECT_FALSE(c.step(rig));
    // The bool does not tell the cause, so the step must leave it in the connection state, where
    // -2 stands for the communication failure.
    EXPECT_EQ(rig.state.TakeResult(), -2);
  }
}

}  // namespace
}  // namespace veldor::target::test
