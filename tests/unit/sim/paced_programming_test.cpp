// Programming through the running simulator, over its pseudo-terminal: a mass erase's TCLK
// cycles take their time in simulated time and, with pacing, in real time; a blown fuse stays
// blown across a restart from the state file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "host_port.h"
#include "target_host.h"
#include "temp_dir.h"
#include "zora/sim/session_module.h"
#include "zora/sim/simulator.h"

namespace zora::sim::test {
namespace {

namespace fs = std::filesystem;

// Frames over the line with the sequence numbers kept: each command answered by an
// acknowledgement (empty data) or a reply frame.
class LineHost {
 public:
  explicit LineHost(HostPort& port) : port_(port) {}

  bool Sync() {
    seq_ = 1;
    return port_.Write({kSyncRequest}) && port_.Read(1) == Bytes{0x41};
  }
  std::optional<Bytes> Send(std::uint8_t code, const Bytes& data = {}) {
    if (!port_.Write(BuildCommandFrame(seq_, code, data))) return std::nullopt;
    const auto first = port_.Read(1);
    if (first.size() != 1) return std::nullopt;
    if (first[0] == Control(kAcknowledge, SeqAdd(seq_, 1))) {
      seq_ = SeqAdd(seq_, 1);
      return Bytes{};
    }
    if (first[0] != Control(kFrameStart, SeqAdd(seq_, 1))) return std::nullopt;
    const auto header = port_.Read(kFrameHeaderSize - 1);
    if (header.size() != kFrameHeaderSize - 1) return std::nullopt;
    const std::size_t length = header[1];
    const auto rest = port_.Read(length + kChecksumSize);
    if (rest.size() != length + kChecksumSize) return std::nullopt;
    seq_ = SeqAdd(seq_, 2);
    return Bytes(rest.begin(), rest.end() - kChecksumSize);
  }
  bool Voltage(VoltageChannel channel, std::uint32_t mv) {
    return Send(session_code::kSetVoltage,
                WordBytes({static_cast<std::uint16_t>(channel), VoltageCodeFor(channel, mv)}))
        .has_value();
  }
  // Supply on, lines on.
  bool PowerUp() { return Voltage(VoltageChannel::kVcc, 3000) && Send(0x07).has_value(); }

 private:
  HostPort& port_;
  std::uint8_t seq_ = 1;
};

class SimPacedProgrammingTest : public ::testing::Test {
 protected:
  void TearDown() override { sim_.reset(); }
  void Start(const Options& options) {
    std::string error;
    sim_ = Simulator::Start(options, &error);
    ASSERT_TRUE(sim_) << error;
    port_ = std::make_unique<HostPort>(sim_->PortPath());
    ASSERT_TRUE(port_->Valid());
    ASSERT_TRUE(port_->SetRate(9600));
  }

  veldor::testing::TempDir scratch_{"sim-paced"};
  const fs::path dir_ = scratch_.path();
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<HostPort> port_;
};

TEST_F(SimPacedProgrammingTest, MassEraseTakesItsCyclesInSimulatedAndInRealTime) {
  Options options;
  options.pace = true;
  Start(options);
  ASSERT_TRUE(sim_->LoadChipMemory(0xC000, Bytes(0x400, 0x00)));
  LineHost host(*port_);
  ASSERT_TRUE(host.Sync());
  ASSERT_TRUE(host.PowerUp());
  Bytes records;
  auto rec = [&](std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
    records.push_back(level);
    records.push_back(kind);
    records.push_back(static_cast<std::uint8_t>(value & 0xFF));
    records.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  rec(1, 3, 0x11);
  rec(1, 1, 0x02);
  rec(1, 3, 0x19);
  rec(1, 0, 0x08B1);
  rec(1, 0, 0x08B5);
  for (int i = 0; i < 4; ++i) rec(1, 2, 0xFFFF);
  rec(1, 2, 0x11AA);  // 266662 cycles in all
  rec(1, 0, 0x08A5);
  rec(1, 0, 0x0880);
  sim_->ClearLog();
  const auto reply = host.Send(0x28, records);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 2 * 12u);
  EXPECT_EQ(sim_->ChipWord(0xC000), 0xFFFF);
  EXPECT_EQ(sim_->ChipWord(0xC3FE), 0xFFFF);
  EXPECT_EQ(sim_->Programming()->flash.mass_erases_main, 1u);

  // From the command's last byte in to its answer's first byte out: the erase's 266662 µs of
  // TCLK in simulated time, and no less in real time.
  const ByteRecord* last_in = nullptr;
  const ByteRecord* first_out = nullptr;
  const auto bytes = sim_->Bytes();
  for (const auto& b : bytes) {
    if (b.direction == Direction::kHostToAdapter) last_in = &b;
    if (b.direction == Direction::kAdapterToHost && last_in && !first_out) first_out = &b;
  }
  ASSERT_TRUE(last_in && first_out);
  EXPECT_GE(first_out->sim_us - last_in->sim_us, 266'662u);
  EXPECT_GE(first_out->real_us - last_in->real_us, 266'662);
}

TEST_F(SimPacedProgrammingTest, BlownFuseStaysBlownAcrossARestartFromTheStateFile) {
  Options options;
  options.chip = "ZORA16F216";
  options.state_file = (dir_ / "chip.hex").string();
  Start(options);
  {
    LineHost host(*port_);
    ASSERT_TRUE(host.Sync());
    ASSERT_TRUE(host.PowerUp());
    ASSERT_TRUE(host.Voltage(VoltageChannel::kVpp, 6500));
    ASSERT_TRUE(host.Send(0x26, WordBytes({0x10})));
    ASSERT_TRUE(host.Send(0x20, WordBytes({0x5AF0, 0xA50F, 0x0FF0})));
  }
  EXPECT_TRUE(sim_->FuseBlown());
  EXPECT_EQ(sim_->Programming()->fuse_blow_attempts, 1u);
  port_.reset();
  sim_->Stop();
  EXPECT_EQ(sim_->StopError(), "");

  Start(options);
  EXPECT_TRUE(sim_->FuseBlown());
  LineHost host(*port_);
  ASSERT_TRUE(host.Sync());
  ASSERT_TRUE(host.Voltage(VoltageChannel::kVcc, 3000));
  const auto on = host.Send(0x07);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->at(0), 1);  // the port is there
  const auto shifts = host.Send(0x28, Bytes{1, 3, 0x13, 0, 1, 0, 0x01, 0x22});
  EXPECT_EQ(shifts, WordBytes({0x5555, 0x5555}));
  EXPECT_EQ(host.Send(0x18), WordBytes({0x5555}));
}

}  // namespace
}  // namespace zora::sim::test
