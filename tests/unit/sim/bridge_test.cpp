// The simulator behind a real pseudo-terminal, driven from the slave side as a host would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "host_port.h"
#include "target_host.h"
#include "temp_dir.h"
#include "zora/sim/frame_decoder.h"
#include "zora/sim/protocol.h"
#include "zora/sim/session_module.h"
#include "zora/sim/simulator.h"

namespace zora::sim::test {
namespace {

namespace fs = std::filesystem;

const Bytes kIdentify =
    BuildCommandFrame(1, 0x01, Bytes{'Z', 'R', 'A', '-', '?', '?', '?', '6', '1', '0'});

// Waits for the bridge thread to have done something; the limit only ends a broken test.
bool Eventually(const std::function<bool()>& condition) {
  // A steady clock keeps the limit right when the system time is changed. The condition is tested
  // before the limit on each round, so one that turns true during the last sleep still counts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Each test gets its own directory and at most one running simulator. Tests call Start first, then
// Open, because Open asks the running simulator for its port path.
class SimBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override { sim_.reset(); }

  void Start(Options options) {
    std::string error;
    // A second Start in one test runs while the old simulator still exists, since the assignment
    // destroys the old one only after the new one is made. A test that reuses a link or state file
    // must therefore call Stop in between.
    sim_ = Simulator::Start(options, &error);
    ASSERT_TRUE(sim_) << error;
  }
  std::unique_ptr<HostPort> Open(std::uint32_t baud = 9600) {
    auto port = std::make_unique<HostPort>(sim_->PortPath());
    // EXPECT rather than ASSERT, because the fatal macros return without a value and this function
    // has to return the port.
    EXPECT_TRUE(port->Valid());
    EXPECT_TRUE(port->SetRate(baud));
    return port;
  }

  // The order of these members matters: dir_ is initialised from scratch_, and sim_ comes last so
  // that it is destroyed before the directory that holds its link, log and state file.
  veldor::testing::TempDir scratch_{"sim-bridge"};
  const fs::path dir_ = scratch_.path();
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SimBridgeTest, SyncAndFrameThroughTheLinkedPort) {
  Options options;
  options.model = "ZRA-BRD610";
  options.link_path = (dir_ / "port").string();
  Start(options);
  // With a link path given, PortPath names the link, while SlavePath stays the pseudo-terminal it
  // points to.
  EXPECT_EQ(sim_->PortPath(), options.link_path);
  EXPECT_EQ(fs::read_symlink(options.link_path).string(), sim_->SlavePath());

  auto port = Open();
  // 0xC0 is the sync request and 0x41 its answer.
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  ASSERT_TRUE(port->Write(kIdentify));
  // The 22 bytes are a 4-byte header, 16 bytes of data and 2 closing bytes. The name fills the
  // first ten data bytes, at offsets 4 to 13.
  const auto reply = port->Read(22);
  ASSERT_EQ(reply.size(), 22u);
  EXPECT_TRUE(FrameIntact(reply));
  EXPECT_EQ(reply[0], 0x82);
  EXPECT_EQ(std::string(reply.begin() + 4, reply.begin() + 14), "ZRA-BRD610");

  const auto stats = sim_->Stats();
  EXPECT_EQ(stats.sync_requests_answered, 1u);
  EXPECT_EQ(stats.executed_by_code[0x01], 1u);
  EXPECT_EQ(sim_->HostRate(), 9600u);

  sim_->Stop();
  // The second Stop checks that stopping twice does no harm; TearDown then destroys a simulator
  // that is already stopped.
  sim_->Stop();
  // symlink_status looks at the link itself. A plain exists would follow it and report false for a
  // link left behind whose terminal is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(options.link_path)));
  // The host sees the line go away.
  port->Read(1, std::chrono::milliseconds(500));
  EXPECT_TRUE(port->HungUp());
}

TEST_F(SimBridgeTest, HostRateIsReadFromTheLineAndTheBaudChangeFollowsIt) {
  Start({});
  auto port = Open(19200);
  ASSERT_TRUE(port->Write({0xC0}));
  // No answer is coming that the test could read, so it waits until the simulator has recorded the
  // byte.
  ASSERT_TRUE(Eventually([&] { return !sim_->Bytes().empty(); }));
  EXPECT_EQ(sim_->HostRate(), 19200u);
  // The host sends at 19200 while the adapter listens at 9600, so the 0xC0 is seen as 0xFF. That
  // is no sync request, which is why the count stays at 0.
  EXPECT_EQ(sim_->Bytes().front().seen, 0xFF);
  EXPECT_EQ(sim_->Stats().sync_requests_answered, 0u);

  ASSERT_TRUE(port->SetRate(9600));
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  // Baud change to code 3 (56000): acknowledged at 9600, switched on the host's acknowledgement.
  ASSERT_TRUE(port->Write(BuildCommandFrame(1, 0x02, Bytes{3, 0})));
  EXPECT_EQ(port->Read(1), Bytes{0x92});
  // The host's own 0x92 is what makes the adapter switch; until then it stays at the old rate.
  ASSERT_TRUE(port->Write({0x92}));
  // The host must not send at 56000 before the adapter has switched, or its sync byte would be
  // garbled like the first one in this test.
  ASSERT_TRUE(Eventually([&] { return sim_->AdapterRate() == 56000; }));
  ASSERT_TRUE(port->SetRate(56000));
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  EXPECT_EQ(sim_->HostRate(), 56000u);
}

TEST_F(SimBridgeTest, LinkNeverReplacesARegularFileButReplacesAStaleLink) {
  const auto file = dir_ / "taken";
  std::ofstream(file) << "keep me";
  Options options;
  options.link_path = file.string();
  std::string error;
  // The refusal has to leave the file as it was, so the test checks both the message and that the
  // path is still a regular file.
  EXPECT_FALSE(Simulator::Start(options, &error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_regular_file(file));

  const auto stale = dir_ / "stale";
  // The link points to a terminal that does not exist, as a run that ended without cleaning up
  // would leave it. Start may replace it because it is a symbolic link.
  fs::create_symlink("/dev/pts/nonexistent", stale);
  options.link_path = stale.string();
  Start(options);
  EXPECT_EQ(fs::read_symlink(stale).string(), sim_->SlavePath());
}

TEST_F(SimBridgeTest, CutFaultClosesTheLine) {
  Options options;
  // Position 1 is the first command frame. The sync byte is not counted, so it is still answered
  // before the identify frame brings the cut.
  options.faults.AddAt(1, Fault{FaultKind::kCut, 0});
  Start(options);
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  ASSERT_TRUE(port->Write(kIdentify));
  // The empty result comes from the line closing before a byte of the answer was sent.
  EXPECT_EQ(port->Read(1), Bytes{});
  EXPECT_TRUE(port->HungUp());
  EXPECT_TRUE(sim_->LineCut());
}

TEST_F(SimBridgeTest, SilentLineAnswersNothing) {
  Options options;
  options.silent = true;
  Start(options);
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  // Once the byte is recorded, the empty read below shows that the adapter kept silent, not that
  // the byte was still on its way.
  ASSERT_TRUE(Eventually([&] { return !sim_->Bytes().empty(); }));
  EXPECT_EQ(port->Read(1, std::chrono::milliseconds(100)), Bytes{});
  EXPECT_EQ(sim_->Stats().sync_requests_answered, 0u);
}

TEST_F(SimBridgeTest, PacedBytesLeaveNoEarlierThanTheirWireTime) {
  Options options;
  options.pace = true;
  options.log_file = (dir_ / "traffic.log").string();
  Start(options);
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  ASSERT_TRUE(port->Write(kIdentify));
  EXPECT_EQ(port->Read(22).size(), 22u);
  int sent = 0;
  // Only bytes sent by the adapter are checked. Each must have left in real time no earlier than
  // its simulated time; later is allowed, since a loaded machine may delay it.
  for (const auto& b : sim_->Bytes()) {
    if (b.direction != Direction::kAdapterToHost) continue;
    ++sent;
    EXPECT_GE(b.real_us, static_cast<std::int64_t>(b.sim_us));
  }
  // One sync answer and the 22 bytes of the identify reply make 23. The count also keeps the loop
  // from passing with nothing checked.
  EXPECT_EQ(sent, 23);
  // Stop comes before the log is read, so that the bridge has finished its work on the file.
  sim_->Stop();
  std::ifstream log(options.log_file);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" H>A C0"), std::string::npos);
  EXPECT_NE(text.find(" A>H 41"), std::string::npos);
  EXPECT_NE(text.find("executed seq 1 code 01"), std::string::npos);
}

// Behind a converter with a 200 ms latency timer, the sync answer reaches the host no sooner
// than a period after the adapter sent it.
TEST_F(SimBridgeTest, ConverterLatencyHoldsTheAnswer) {
  Options options;
  options.latency = std::chrono::milliseconds(200);
  Start(options);
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  // The time is taken after Write returns, so the write itself does not count towards the latency.
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  EXPECT_GE(std::chrono::steady_clock::now() - sent, options.latency);
  EXPECT_EQ(sim_->Stats().sync_requests_answered, 1u);
}

TEST_F(SimBridgeTest, SlowCommandKeepsTheStatusBusyInRealTime) {
  Start({});
  // The delay belongs to command code 0x00 only and is set on the running simulator, before the
  // frame that it has to slow down.
  sim_->SetCommandDelay(0x00, std::chrono::milliseconds(300));
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  ASSERT_TRUE(port->Write(BuildCommandFrame(1, 0x00, Bytes{})));
  // A command is counted as executed when it starts, not when its delay is over. That lets the
  // test ask for the status within the 300 ms and get 0x52, busy, ahead of the acknowledgement.
  ASSERT_TRUE(Eventually([&] { return sim_->Stats().executed_by_code[0x00] == 1; }));
  ASSERT_TRUE(port->Write({0xB2}));
  EXPECT_EQ(port->Read(1), Bytes{0x52});
  // The acknowledgement follows once the command is done.
  EXPECT_EQ(port->Read(1), Bytes{0x92});
}

TEST_F(SimBridgeTest, UnpacedTimeFollowsTheBytesNotTheHostsPauses) {
  Start({});
  auto port = Open();
  const auto byte_us = ByteTimeUs(9600);
  // The same frame once in one piece and once in three with the host pausing between them:
  // both cost the same simulated time, whatever the host's scheduling. Each pause lasts until
  // the simulator has taken the piece before it (as simulated time sees it, a pause of any
  // length), not for a span of wall time that a loaded machine could stretch past the frame's
  // silence time-out.
  const auto bytes_taken = [&] {
    // This counts every byte taken since the start, including sync bytes and earlier frames, so
    // callers compare it with a value noted beforehand.
    std::size_t n = 0;
    for (const ByteRecord& b : sim_->Bytes()) n += b.direction == Direction::kHostToAdapter ? 1 : 0;
    return n;
  };
  std::optional<std::uint64_t> whole;
  for (const std::size_t pieces : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(pieces);
    ASSERT_TRUE(port->Write({0xC0}));
    ASSERT_EQ(port->Read(1), Bytes{0x41});
    // Both starting values are taken after the sync answer has arrived, so the sync exchange is in
    // neither the time nor the byte count of the frame.
    const auto before = sim_->SimTimeUs();
    const std::size_t taken_before = bytes_taken();
    // Rounded up, so that the loop makes no more than the wanted number of pieces. A frame of 16
    // bytes in three pieces gives (16 + 2) / 3 = 6, sent as 6, 6 and 4.
    const std::size_t step = (kIdentify.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < kIdentify.size(); at += step) {
      if (at > 0) {
        // At this point exactly `at` bytes of the frame have been written, so the wait ends when
        // the simulator has taken all of them.
        ASSERT_TRUE(Eventually([&] { return bytes_taken() >= taken_before + at; }));
      }
      const auto end = std::min(at + step, kIdentify.size());
      ASSERT_TRUE(port->Write(Bytes(kIdentify.begin() + static_cast<std::ptrdiff_t>(at),
                                    kIdentify.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    ASSERT_EQ(port->Read(22).size(), 22u);
    const auto spent = sim_->SimTimeUs() - before;
    // The first round, with the frame in one piece, sets the measure; the second has to match it
    // to the microsecond.
    if (!whole) whole = spent;
    EXPECT_EQ(spent, *whole);
  }
  // The frame and its 22-byte reply both have to cross the line, so their byte times are the least
  // that can pass.
  EXPECT_GE(*whole, (kIdentify.size() + 22) * byte_us);
  // A frame that stops half-way is still given up once the line has been silent for as long as
  // the silence time-out says, and simulated time moves by exactly that.
  ASSERT_TRUE(port->Write({0xC0}));
  ASSERT_EQ(port->Read(1), Bytes{0x41});
  const auto before = sim_->SimTimeUs();
  ASSERT_TRUE(port->Write(Bytes(kIdentify.begin(), kIdentify.begin() + 5)));
  EXPECT_EQ(port->Read(1), Bytes{0xA1});
  // Five bytes received, the silence time-out, and one byte time for the 0xA1 that reports it.
  EXPECT_EQ(sim_->SimTimeUs() - before, 5 * byte_us + kFrameSilenceUs + byte_us);
}

TEST_F(SimBridgeTest, FaultsAddedWhileRunningHitTheNextFrame) {
  Start({});
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  // The fault is used up by one frame: the first identify gets 0x72, and the same frame sent
  // again, without a new sync, gets its full reply.
  sim_->AddFaultAtNextFrame(Fault{FaultKind::kError, 0});
  ASSERT_TRUE(port->Write(kIdentify));
  EXPECT_EQ(port->Read(1), Bytes{0x72});
  ASSERT_TRUE(port->Write(kIdentify));
  EXPECT_EQ(port->Read(22).size(), 22u);
}

TEST_F(SimBridgeTest, StartRejectsBadOptions) {
  Options bad_model;
  // Start refuses bad options by returning null and filling in the error, so there is no simulator
  // to stop afterwards.
  bad_model.model = "ZRA";
  std::string error;
  EXPECT_FALSE(Simulator::Start(bad_model, &error));
  EXPECT_FALSE(error.empty());
  Options bad_rate;
  bad_rate.initial_rate = 4800;
  EXPECT_FALSE(Simulator::Start(bad_rate, &error));
}

// ---- the chip behind the port ----

TEST_F(SimBridgeTest, ChipBehindThePortAnswersAndShowsItsState) {
  Options options;
  options.chip = "ZORA16F5B0";
  Start(options);
  EXPECT_EQ(sim_->ChipName(), "ZORA16F5B0");
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  const auto vcc = VoltageCodeFor(VoltageChannel::kVcc, 3000);
  // The second data word sets the supply, given as the converter code for 3000 mV. The checks
  // after the exchange expect the chip to be powered.
  ASSERT_TRUE(port->Write(BuildCommandFrame(1, 0x25, WordBytes({0, vcc}))));
  EXPECT_EQ(port->Read(1), Bytes{0x92});
  ASSERT_TRUE(port->Write(BuildCommandFrame(2, 0x07, {})));
  // Header, three data words of two bytes each, and the two closing bytes: 12 in all.
  const auto reply = port->Read(4 + 6 + 2);
  ASSERT_EQ(reply.size(), 12u);
  // Answers, version 2, identification 0x91 bit-reversed.
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 10), WordBytes({1, 2, 0x89}));

  EXPECT_TRUE(sim_->ChipPowered());
  EXPECT_EQ(sim_->Cpu()->mode, CpuMode::kRunning);
  EXPECT_FALSE(sim_->Watchdog()->held);
  EXPECT_EQ(sim_->PucCount(PucCause::kPowerOn), 1u);
  EXPECT_TRUE(sim_->Jtag()->lines_on);
  // Words are stored low byte first: 0xB4F5 is F5 B4 in the byte view below, and the bytes 12 34
  // loaded at 0x8000 read back as 0x3412.
  EXPECT_EQ(sim_->ChipWord(0x0FF0), 0xB4F5);
  EXPECT_EQ(sim_->ChipBytes(0x0FF0, 6), (Bytes{0xF5, 0xB4, 0x11, 0x00, 0x5B, 0x01}));
  EXPECT_TRUE(sim_->LoadChipMemory(0x8000, Bytes{0x12, 0x34}));
  EXPECT_EQ(sim_->ChipWord(0x8000), 0x3412);
  std::string error;
  // 0x0100 lies among the peripheral registers, below the memory areas, so loading there is
  // refused with a message.
  EXPECT_FALSE(sim_->LoadChipMemory(0x0100, Bytes{1}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(sim_->Vpp().route, VppRoute::kOff);
  EXPECT_EQ(sim_->AdapterMemory().size(), kAdapterMemorySize);
  EXPECT_EQ(sim_->ChipStatistics()->fuse_reads, 0u);
  EXPECT_FALSE(sim_->FuseBlown());
  EXPECT_FALSE(sim_->SaveState(&error));  // no state file given
}

TEST_F(SimBridgeTest, WithoutAChipNothingAnswersOnJtag) {
  Options options;
  options.chip = std::string(kNoChipName);
  Start(options);
  // The special name for an empty socket is not passed on: ChipName is empty, and the chip
  // accessors return no value.
  EXPECT_EQ(sim_->ChipName(), "");
  EXPECT_FALSE(sim_->Cpu());
  EXPECT_FALSE(sim_->ChipWord(0));
  auto port = Open();
  ASSERT_TRUE(port->Write({0xC0}));
  EXPECT_EQ(port->Read(1), Bytes{0x41});
  ASSERT_TRUE(port->Write(BuildCommandFrame(1, 0x07, {})));
  const auto reply = port->Read(12);
  ASSERT_EQ(reply.size(), 12u);
  // The adapter still sends a reply of full length; all three words are zero, the first one
  // because nothing answered.
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 10), WordBytes({0, 0, 0}));
}

TEST_F(SimBridgeTest, StateFileIsLoadedAtStartAndSavedAtStop) {
  const auto path = (dir_ / "chip.hex").string();
  // The lines starting with a semicolon carry the chip name and fuse state; the rest is Intel HEX.
  // The first record puts 34 12 at 0xC000, and its bytes 02, C0, 00, 00, 34 and 12 add up to
  // 0x108, so the checksum is 0x100 - 0x08 = 0xF8.
  std::ofstream(path) << "; chip=ZORA16F216\n; fuse=blown\n:02C000003412F8\n:00000001FF\n";
  Options options;
  options.chip = "ZORA16F216";
  options.state_file = path;
  Start(options);
  EXPECT_TRUE(sim_->FuseBlown());
  EXPECT_EQ(sim_->ChipWord(0xC000), 0x1234);
  ASSERT_TRUE(sim_->LoadChipMemory(0xFFFE, Bytes{0x00, 0xC0}));
  // Stop is what writes the changed memory back to the state file. StopError is empty if that
  // worked.
  sim_->Stop();
  EXPECT_EQ(sim_->StopError(), "");

  // The next run finds the chip as the last one left it.
  Start(options);
  EXPECT_TRUE(sim_->FuseBlown());
  EXPECT_EQ(sim_->ChipWord(0xC000), 0x1234);
  EXPECT_EQ(sim_->ChipWord(0xFFFE), 0xC000);
  ASSERT_TRUE(sim_->LoadChipMemory(0xC002, Bytes{0x78, 0x56}));
  std::string error;
  EXPECT_TRUE(sim_->SaveState(&error)) << error;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The saved file uses records of 16 bytes (0x10), so the two loaded words appear side by side in
  // one record: 34 12 from the first file, then 78 56.
  EXPECT_NE(text.find(":10C0000034127856"), std::string::npos) << text;
}

TEST_F(SimBridgeTest, UnknownChipOrAStateFileOfAnotherChipStopsTheStart) {
  Options options;
  options.chip = "ZORA16X999";
  std::string error;
  EXPECT_FALSE(Simulator::Start(options, &error));
  EXPECT_NE(error.find("ZORA16X999"), std::string::npos) << error;

  const auto path = (dir_ / "other.hex").string();
  std::ofstream(path) << "; chip=ZORA16F114\n:00000001FF\n";
  options.chip = "ZORA16F216";
  options.state_file = path;
  EXPECT_FALSE(Simulator::Start(options, &error));
  // The message names the chip found in the file, ZORA16F114, not the one asked for in the
  // options.
  EXPECT_NE(error.find("ZORA16F114"), std::string::npos) << error;
  // A state file that does not exist yet is made at the end.
  options.state_file = (dir_ / "new.hex").string();
  Start(options);
  sim_->Stop();
  EXPECT_TRUE(fs::exists(options.state_file));
}

}  // namespace
}  // namespace zora::sim::test
