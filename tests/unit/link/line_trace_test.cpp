// The line trace: what each unit on the line means, and a whole exchange written to the file
// that VELDOR_TRACE names, byte for byte; nothing at all without the variable.
#include "veldor/link/line_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "veldor/link/frame_protocol.h"
#include "virtual_line.h"

namespace veldor::link {
namespace {

namespace fs = std::filesystem;
using testing::HostUnit;
using testing::VirtualClock;
using testing::VirtualLine;
using Bytes = std::vector<std::uint8_t>;

TEST(LineTraceMeaning, ControlBytesAndFrames) {
  struct Case {
    Bytes unit;
    bool from_host;
    std::string meaning;
  };
  // Byte 4 is the first data byte, behind a four-byte header. Flipping its low bit turns 0x34 into
  // 0x35 while the checksum stays as computed, so the same reply must now read as BAD.
  Bytes damaged = VirtualLine::ReplyFrame(2, {0x34, 0x12});
  damaged[4] ^= 0x01;
  // The same control byte can mean different things by direction: 0xA2 from the host asks for the
  // answer again, 0xA1 from the adapter reports a damaged frame. With both length bytes zero, the
  // checksum 7E D7 is the complement of 81 28, so swapping the command for 0x77 breaks it.
  for (const Case& c : {
           Case{{0xC0}, true, "sync request n=0"},
           Case{{0x41}, false, "sync answer n=1"},
           Case{{0x92}, false, "acknowledge n=2"},
           Case{{0xA2}, true, "repeat request: answer again n=2"},
           Case{{0xA1}, false, "repeat request: frame damaged n=1"},
           Case{{0x73}, false, "error: command refused n=3"},
           Case{{0x81, 0x28, 0x00, 0x00, 0x7E, 0xD7}, true,
                "frame n=1 command 0x28 JTAG records, 0 data bytes, checksum ok"},
           Case{{0x81, 0x77, 0x00, 0x00, 0x7E, 0xD7}, true,
                "frame n=1 command 0x77, 0 data bytes, checksum BAD"},
           Case{VirtualLine::ReplyFrame(2, {0x34, 0x12}), false,
                "reply n=2, 2 data bytes, checksum ok"},
           Case{damaged, false, "reply n=2, 2 data bytes, checksum BAD"},
       }) {
    const std::string meaning = c.unit.size() == 1 ? DescribeControl(c.unit[0], c.from_host)
                                                   : DescribeFrame(c.unit, c.from_host);
    EXPECT_EQ(meaning, c.meaning);
  }
}

class LineTraceFile : public ::testing::Test {
 protected:
  LineTraceFile() : line(clock), serial(line.system(), clock), protocol(serial) {
    serial.SetMessagePump(nullptr);
    // The process id keeps parallel test processes apart. Both tests of one process still share
    // the name, so the file is removed before and after each; a leftover would fail the test that
    // expects no file.
    path = fs::temp_directory_path() / ("veldor-trace-" + std::to_string(::getpid()) + ".txt");
    fs::remove(path);
  }
  ~LineTraceFile() override {
    ::unsetenv("VELDOR_TRACE");
    fs::remove(path);
  }

  // A sync, a frame whose reply arrives damaged and then whole, a time-out, the close.
  void Session() {
    int frames = 0;
    // The peer stays installed after Session returns but holds a reference to the local frames
    // counter, so nothing may be sent on the line afterwards. Only the first frame gets a damaged
    // reply; the 0xA2 it provokes is answered with the whole one.
    line.SetPeer([&frames](VirtualLine& l, const HostUnit& u) {
      if (u.control() == 0xC0) l.Answer({0x41});
      if (u.is_frame()) {
        Bytes reply = VirtualLine::ReplyFrame(2, {0x34, 0x12});
        if (frames++ == 0) reply[4] ^= 0x01;
        l.Answer(reply);
      }
      if (u.control() == 0xA2) l.Answer(VirtualLine::ReplyFrame(2, {0x34, 0x12}));
    });
    ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
    ASSERT_EQ(protocol.Synchronize(0), LinkStatus::kOk);
    ASSERT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
    std::uint8_t byte = 0;
    // Nothing is queued any more, so this read runs out its 100 ms and yields the time-out line.
    EXPECT_FALSE(serial.ReadBytes(&byte, 1, 100));
    ASSERT_EQ(serial.ClosePort(), LinkStatus::kOk);
  }

  std::vector<std::string> Lines() const {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  VirtualClock clock;
  VirtualLine line;
  SerialLink serial;
  FrameProtocol protocol;
  fs::path path;
};

TEST_F(LineTraceFile, RecordsEveryByteWithItsMeaningInOrder) {
  // The link already exists when the variable is set, so the trace has to pick it up later than
  // construction, and before the port opens.
  ASSERT_EQ(::setenv("VELDOR_TRACE", path.c_str(), 1), 0);
  Session();
  const auto lines = Lines();
  // The events in order, each after its time stamp.
  const std::vector<std::string> expected = {
      "open COM9 at 9600 baud",
      "H>A sync request n=0 | C0",
      "A>H sync answer n=1 | 41",
      "H>A frame n=1 command 0x28 JTAG records, 0 data bytes, checksum ok | 81 28 00 00 7E D7",
      "A>H reply n=2, 2 data bytes, checksum BAD | 82 00 02 02 35 12",
      "H>A repeat request: answer again n=2 | A2",
      "A>H reply n=2, 2 data bytes, checksum ok | 82 00 02 02 34 12",
      "time-out: 0 of 1 bytes after 100 ms",
      "close"};
  // This is an ordered subsequence match: next moves on only when a line contains the event
  // awaited, so extra lines in between are tolerated but a missing or misplaced event stops it
  // there.
  std::size_t next = 0;
  for (const std::string& l : lines) {
    if (next < expected.size() && l.find(expected[next]) != std::string::npos) ++next;
  }
  EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next] : "");

  // Every byte the host sent is in the H>A lines, in order.
  std::string traced;
  // The match above would overlook an additional sent byte. Joining the hex text behind each " | "
  // and comparing it with what the line received demands exact equality.
  for (const std::string& l : lines) {
    if (l.starts_with("#") || l.find(" H>A ") == std::string::npos) continue;
    traced += (traced.empty() ? "" : " ") + l.substr(l.find(" | ") + 3);
  }
  std::string sent;
  for (const auto& hex : line.SentHex()) sent += (sent.empty() ? "" : " ") + hex;
  EXPECT_EQ(traced, sent);
}

// A trace that cannot be written (here: its folder is missing) is named on standard error, once
// for the process, and the line works as without a trace.
TEST_F(LineTraceFile, AFileThatCannotBeOpenedIsNamedOnce) {
  const fs::path unwritable = path.parent_path() / "veldor-no-such-folder" / "trace.txt";
  ASSERT_EQ(::setenv("VELDOR_TRACE", unwritable.c_str(), 1), 0);
  ::testing::internal::CaptureStderr();
  Session();
  Session();
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string notice = "libveldor: no line trace: VELDOR_TRACE=" + unwritable.string() +
                             " cannot be opened for appending";
  ASSERT_NE(told.find(notice), std::string::npos) << told;
  EXPECT_EQ(told.find(notice, told.find(notice) + 1), std::string::npos) << told;
  EXPECT_FALSE(fs::exists(unwritable.parent_path()));
}

TEST_F(LineTraceFile, WithoutTheVariableNothingIsWritten) {
  ::unsetenv("VELDOR_TRACE");
  // The same exchange runs in full, so a missing file cannot be due to a lack of traffic.
  Session();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace veldor::link
