// The frame protocol through the real serial code and a pseudo-terminal, against an adapter that
// injects line faults: every exchange must still complete, and no command may run twice.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "veldor/link/frame_protocol.h"
#include "veldor/link/serial_link.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"
#include "zora/sim/simulator.h"

namespace {

using veldor::link::FrameProtocol;
using veldor::link::LinkStatus;
using veldor::link::SerialLink;

TEST(LinkFaults, ThousandCommandsCompleteThroughRecoverableFaults) {
  zora::sim::Options options;
  using zora::sim::Fault;
  using zora::sim::FaultKind;
  // Each recoverable kind hits 2 % of the frames.
  options.faults.SetSeed(20261218);
  for (const Fault f : {Fault{FaultKind::kDropCommand, 0}, Fault{FaultKind::kDropAnswer, 0},
                        Fault{FaultKind::kCorruptCommand, 0}, Fault{FaultKind::kCorruptAnswer, 0},
                        Fault{FaultKind::kBusy, 2}}) {
    options.faults.AddRate(f, 2.0);
  }
  std::string error;
  auto sim = zora::sim::Simulator::Start(options, &error);
  ASSERT_NE(sim, nullptr) << error;

  SerialLink serial(veldor::platform::HostSerialSystem(), veldor::platform::SystemClock());
  FrameProtocol protocol(serial);
  // Shorter time-outs than an attached library uses keep the lost frames cheap; the recovery
  // paths are the same, and the busy faults stay below the retry limit.
  ASSERT_EQ(protocol.OpenPort(sim->PortPath(), 50, 4), LinkStatus::kOk);
  ASSERT_EQ(protocol.NegotiateBaud(4, 4), LinkStatus::kOk);

  constexpr int kCommands = 1000;
  int failures = 0;
  int identifications = 0;
  for (int i = 0; i < kCommands; ++i) {
    if (i % 2 == 0) {
      // A reply with data: the identification.
      std::array<char, veldor::link::kAdapterNameLength + 1> name{};
      std::memcpy(name.data(), veldor::link::kAdapterPlaceholder, veldor::link::kAdapterNameLength);
      if (protocol.ReadAdapterName(name) != LinkStatus::kOk || std::string(name.data()) != "ZRA-NUV610") {
        ++failures;
        ADD_FAILURE() << "identification " << i << " status " << static_cast<int>(serial.status());
      }
      ++identifications;
    } else {
      // An acknowledgement: a voltage, different each time so the adapter's last value shows
      // whether the last command took effect.
      if (protocol.SetVoltage(0, 1000 + i) != LinkStatus::kOk) {
        ++failures;
        ADD_FAILURE() << "voltage " << i << " status " << static_cast<int>(serial.status());
      }
    }
  }
  EXPECT_EQ(failures, 0);

  const auto stats = sim->Stats();
  EXPECT_GT(stats.faults_injected, 60u) << "the faults did happen";
  EXPECT_GT(stats.frames_dropped, 5u);
  EXPECT_GT(stats.frames_damaged, 5u);
  EXPECT_GT(stats.busy_answers, 5u);
  EXPECT_EQ(stats.executed_twice, 0u);
  // Every command ran exactly once: the identifications and voltages, plus the baud change and
  // the link check of the negotiation.
  EXPECT_EQ(stats.executed_by_code[0x01], static_cast<std::uint64_t>(identifications));
  EXPECT_EQ(stats.executed_by_code[0x25], static_cast<std::uint64_t>(kCommands - identifications));
  EXPECT_EQ(sim->Voltage(zora::sim::VoltageChannel::kVcc).code,
            veldor::link::VoltageCode(0, 1000 + kCommands - 1));
  EXPECT_GT(stats.duplicates_replayed + stats.answers_repeated, 0u) << "lost answers were recovered";
  EXPECT_EQ(serial.ClosePort(), LinkStatus::kOk);
}

}  // namespace
