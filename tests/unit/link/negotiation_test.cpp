// The baud-rate negotiation against an adapter that answers only at its own rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_adapter.h"
#include "veldor/link/frame_protocol.h"
#include "virtual_line.h"

namespace veldor::link {
namespace {

using testing::FakeAdapter;
using testing::VirtualClock;
using testing::VirtualLine;

struct Case {
  std::uint32_t adapter_rate;
  int wanted;
  int current;
  std::vector<std::uint32_t> sync_rates;  // the host's rate at each sync request, in order
  bool changes_baud;
};

class Negotiation : public ::testing::TestWithParam<Case> {};

TEST_P(Negotiation, FindsTheAdapterAndEndsAtTheWantedRate) {
  const Case c = GetParam();
  VirtualClock clock;
  VirtualLine line(clock);
  FakeAdapter adapter(line, c.adapter_rate);
  SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);

  EXPECT_EQ(protocol.NegotiateBaud(c.wanted, c.current), LinkStatus::kOk);
  EXPECT_EQ(line.host_baud(), PortRateOfCode(c.wanted));
  EXPECT_EQ(adapter.rate(), PortRateOfCode(c.wanted));

  std::vector<std::uint32_t> sync_rates;
  for (const auto& u : line.sent()) {
    if (u.control() == 0xC0) sync_rates.push_back(u.baud);
  }
  EXPECT_EQ(sync_rates, c.sync_rates);
  const bool changed = std::find(adapter.commands().begin(), adapter.commands().end(), 0x02) !=
                       adapter.commands().end();
  EXPECT_EQ(changed, c.changes_baud);
  if (c.changes_baud) {
    // The link check follows the change at the new rate.
    EXPECT_EQ(adapter.commands(), (std::vector<std::uint8_t>{0x02, 0x00}));
  } else {
    EXPECT_TRUE(adapter.commands().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Negotiation,
    ::testing::Values(
        // Adapter at 9600: found at once, switched to the wanted rate.
        Case{9600, 0, 0, {9600}, false},
        Case{9600, 4, 4, {9600, 115200}, true},
        Case{9600, 3, 3, {9600, 56000}, true},
        // Adapter left at the wanted rate: found on the first try after 9600, no change.
        Case{115200, 4, 4, {9600, 9600, 9600, 9600, 115200}, false},
        // Adapter at another rate than the one remembered: the codes are tried upwards and
        // the remembered one is not tried twice.
        Case{38400, 1, 1,
             {9600, 9600, 9600, 9600, 19200, 19200, 19200, 38400, 19200}, true},
        Case{56000, 0, 0,
             {9600, 9600, 9600, 9600, 19200, 19200, 19200, 38400, 38400, 38400, 56000, 9600},
             true},
        Case{19200, 4, 2,
             {9600, 9600, 9600, 9600, 38400, 38400, 38400, 19200, 115200}, true}),
    [](const ::testing::TestParamInfo<Case>& param) {
      return "Adapter" + std::to_string(param.param.adapter_rate) + "Wanted" +
             std::to_string(param.param.wanted) + "Current" + std::to_string(param.param.current);
    });

TEST(NegotiationFailure, NoAdapterAnswersAtAnyRate) {
  VirtualClock clock;
  VirtualLine line(clock);
  FakeAdapter adapter(line);
  adapter.silent = true;
  SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_NE(protocol.NegotiateBaud(2, 2), LinkStatus::kOk);
  int syncs = 0;
  for (const auto& u : line.sent()) syncs += u.control() == 0xC0;
  // 4 at 9600, then 3 at each of the four other codes.
  EXPECT_EQ(syncs, 4 + 3 * 4);
}

TEST(NegotiationFailure, IdentificationReadsTheModel) {
  VirtualClock clock;
  VirtualLine line(clock);
  FakeAdapter adapter(line);
  SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  ASSERT_EQ(protocol.NegotiateBaud(0, 0), LinkStatus::kOk);
  struct NameCase {
    const char* name;
    bool known;
  };
  for (const NameCase c : {NameCase{"ZRA-NUV610", true}, NameCase{"ZRA-KOL610", true},
                           NameCase{"ZRA-BRD610", true}, NameCase{"ZRA-???610", false},
                           NameCase{"ZRA-NUV611", false}}) {
    adapter.name = c.name;
    protocol.set_jtag_version2(true);
    const AdapterIdentity identity = protocol.IdentifyAdapter();
    EXPECT_EQ(identity.status, LinkStatus::kOk) << c.name;
    EXPECT_EQ(identity.known, c.known) << c.name;
    EXPECT_EQ(identity.ok(), c.known) << c.name;
    EXPECT_EQ(std::string(identity.name.data()), c.name);
    EXPECT_EQ(protocol.jtag_version2(), !c.known) << "a known model clears the flag";
  }
  // The placeholder goes out as the identification's data.
  const auto& f = line.sent().back().bytes;
  EXPECT_EQ(std::string(f.begin() + 4, f.begin() + 14), "ZRA-???610");
}

}  // namespace
}  // namespace veldor::link
