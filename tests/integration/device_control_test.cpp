// Reset, AccessSFR and SendSSP_Command through the exports against zora-sim.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "veldor.h"
#include "zora/sim/simulator.h"

namespace {

using zora::sim::CpuMode;

// Checks the exports for reset, register access and raw commands by comparing their results with
// the simulator's view of the chip. Every test begins with a connected, powered target whose CPU
// has a known program. The simulator's count of received frames shows whether a refused call was
// stopped before anything was sent.
class DeviceControl : public ::testing::Test {
 protected:
  void SetUp() override {
    zora::sim::Options options;
    options.chip = "ZORA16F216";
    std::string error;
    sim = zora::sim::Simulator::Start(options, &error);
    ASSERT_NE(sim, nullptr) << error;
    // A program that stays where it starts: `jmp $` at 0xFFFC, and the reset vector to it.
    const std::uint8_t program[4] = {0xFF, 0x3F, 0xFC, 0xFF};
    // Words are stored low byte first: 0xFF 0x3F is the jump 0x3FFF at 0xFFFC, and 0xFC 0xFF is
    // the address 0xFFFC in the reset vector at 0xFFFE.
    ASSERT_TRUE(sim->LoadChipMemory(0xFFFC, program));
    ASSERT_EQ(InitCom(sim->PortPath().c_str(), 115200), VELDOR_OK);
    ASSERT_EQ(SetDeviceType("ZORA16F216"), VELDOR_OK);
    ASSERT_EQ(SetVcc(3000), VELDOR_OK);
    ASSERT_EQ(InitTarget("ZORA16F216"), VELDOR_OK);
  }
  // Runs before sim is destroyed, so the port is released first. The result is ignored because a
  // test may already have released it.
  void TearDown() override { ReleaseCom(); }

  std::uint64_t Frames() const { return sim->Stats().frames_received; }

  std::unique_ptr<zora::sim::Simulator> sim;
};

TEST_F(DeviceControl, ResetOptions) {
  struct Case {
    int options;
    int result;
    bool puc;          // the chip saw a power-up clear
    CpuMode mode;      // how the CPU is left: JTAG keeps it through a reset until released
  };
  // Option 4 only lets the CPU run, and 5 adds the clear of option 1 to that. Option 3 is refused
  // although 1 and 2 are each valid, and 0 succeeds without doing anything.
  for (const Case c : {Case{0, VELDOR_OK, false, CpuMode::kJtag},
                       Case{3, VELDOR_E_ARGUMENT, false, CpuMode::kJtag},
                       Case{1, VELDOR_OK, true, CpuMode::kJtag},
                       Case{2, VELDOR_OK, true, CpuMode::kJtag},
                       Case{4, VELDOR_OK, false, CpuMode::kRunning},
                       Case{5, VELDOR_OK, true, CpuMode::kRunning}}) {
    // Each case starts from a freshly connected target.
    ASSERT_EQ(InitTarget("ZORA16F216"), VELDOR_OK);
    // Both counts are taken after InitTarget, so what connecting causes is not charged to Reset.
    const auto pucs = sim->PucCount();
    const auto frames = Frames();
    EXPECT_EQ(Reset(c.options), c.result) << c.options;
    EXPECT_EQ(sim->PucCount() > pucs, c.puc) << c.options;
    if (c.options == 0 || c.options == 3) {
      EXPECT_EQ(Frames(), frames) << "nothing sent for " << c.options;
    }
    const auto cpu = sim->Cpu();
    ASSERT_TRUE(cpu);
    if (c.mode == CpuMode::kJtag) {
      EXPECT_TRUE(cpu->UnderJtag()) << c.options;
    } else {
      EXPECT_EQ(cpu->mode, CpuMode::kRunning) << c.options;
    }
    if (c.options == 5) {
      // The program jumps to itself, so pc has this value whenever it is sampled.
      EXPECT_EQ(cpu->pc, 0xFFFC) << "running the program its reset vector points to";
    }
  }
}

TEST_F(DeviceControl, ResetWithoutAdapter) {
  ReleaseCom();
  EXPECT_EQ(Reset(1), VELDOR_E_ADAPTER_NOT_CONNECTED);
}

TEST_F(DeviceControl, AccessSfrTransfersBytesAndWords) {
  std::uint8_t byte = 0x5A;
  // The address decides the width: 0x0021 moves one byte and 0x0100 below moves a word. Direction
  // 1 writes to the chip and 0 reads from it.
  ASSERT_EQ(AccessSFR(0x0021, &byte, 1), VELDOR_OK);
  EXPECT_EQ(sim->ChipBytes(0x0021, 1), (std::vector<std::uint8_t>{0x5A}));
  EXPECT_EQ(sim->ChipBytes(0x0020, 1), (std::vector<std::uint8_t>{0x00})) << "one byte only";
  // Cleared so that the expected value can only come from the read.
  byte = 0;
  ASSERT_EQ(AccessSFR(0x0021, &byte, 0), VELDOR_OK);
  EXPECT_EQ(byte, 0x5A);

  std::uint16_t word = 0x1234;
  ASSERT_EQ(AccessSFR(0x0100, &word, 1), VELDOR_OK);
  EXPECT_EQ(sim->ChipWord(0x0100), 0x1234);
  word = 0;
  ASSERT_EQ(AccessSFR(0x0100, &word, 0), VELDOR_OK);
  EXPECT_EQ(word, 0x1234);

  struct Case {
    int address;
    int direction;
    int result;
  };
  // An odd address in the word area and an unknown direction are argument errors, while addresses
  // on either side of the register space, -1 and 0x0200, are range errors.
  for (const Case c : {Case{0x0101, 0, VELDOR_E_ARGUMENT}, Case{0x0101, 1, VELDOR_E_ARGUMENT},
                       Case{0x0200, 0, VELDOR_E_RANGE}, Case{0x0100, 2, VELDOR_E_ARGUMENT},
                       Case{-1, 0, VELDOR_E_RANGE}}) {
    const auto frames = Frames();
    EXPECT_EQ(AccessSFR(c.address, &word, c.direction), c.result) << c.address;
    EXPECT_EQ(Frames(), frames);
  }
}

TEST_F(DeviceControl, SendSspCommandCopiesAtMostTheCapacity) {
  // Reading ten words through the raw interface: a reply of 20 data bytes.
  std::array<std::uint8_t, 4> request{0x00, 0x02, 10, 0};
  std::array<std::uint8_t, 32> reply{};
  // The fill value makes a write past the stated capacity visible.
  reply.fill(0xEE);
  // The result is the number of bytes copied: ten words make 20 bytes, cut to 16 by the first
  // capacity and whole within 32.
  EXPECT_EQ(SendSSP_Command(0x11, 4, request.data(), 16, reply.data()), 16);
  EXPECT_EQ(reply[16], 0xEE) << "nothing past the capacity";
  EXPECT_EQ(SendSSP_Command(0x11, 4, request.data(), 32, reply.data()), 20);

  // The identification: the adapter's name and its versions.
  std::array<std::uint8_t, 10> placeholder{'Z', 'R', 'A', '-', '?', '?', '?', '6', '1', '0'};
  std::array<std::uint8_t, 16> id{};
  ASSERT_EQ(SendSSP_Command(0x01, 10, placeholder.data(), 16, id.data()), 16);
  EXPECT_EQ(std::string(id.begin(), id.begin() + 10), "ZRA-NUV610");

  // An acknowledged command copies nothing.
  EXPECT_EQ(SendSSP_Command(0xFF, 0, nullptr, 16, id.data()), 0);

  const auto frames = Frames();
  // Larger than the longest length passed below, so the buffer really holds the 59 bytes that are
  // claimed.
  std::array<std::uint8_t, 64> big{};
  // 256 and -1 do not fit the single byte of a command code.
  EXPECT_EQ(SendSSP_Command(256, 0, nullptr, 16, id.data()), VELDOR_E_ARGUMENT);
  EXPECT_EQ(SendSSP_Command(-1, 0, nullptr, 16, id.data()), VELDOR_E_ARGUMENT);
  EXPECT_EQ(SendSSP_Command(0x12, 59, big.data(), 16, id.data()), VELDOR_E_ARGUMENT);
  EXPECT_EQ(SendSSP_Command(0x12, -2, big.data(), 16, id.data()), VELDOR_E_ARGUMENT);
  EXPECT_EQ(Frames(), frames) << "refused without touching the adapter";

  // A refused command is -2 and leaves the connection as it was.
  EXPECT_EQ(SendSSP_Command(0x77, 0, nullptr, 16, id.data()), VELDOR_E_COMMUNICATION);
  // Without an adapter Reset answers VELDOR_E_ADAPTER_NOT_CONNECTED, so success here shows that
  // the connection outlived the refusal.
  EXPECT_EQ(Reset(1), VELDOR_OK);
}

}  // namespace
