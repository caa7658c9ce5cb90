// The USB-serial converter's latency timer, in microseconds given by the test.
#include "zora/sim/converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zora::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Step {
  std::int64_t at;
  Bytes in;    // what the adapter sends at `at`
  Bytes out;   // what the host gets at `at`
};

struct TimerCase {
  const char* name;
  std::int64_t period;
  std::vector<Step> steps;
};

class ConverterTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(ConverterTimer, HandsOverAtTheTicks) {
  const TimerCase& c = GetParam();
  ConverterBuffer converter(c.period);
  for (const Step& step : c.steps) {
    converter.Hold(step.in, step.at);
    EXPECT_EQ(converter.Release(step.at), step.out) << "at " << step.at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConverterTimer,
    ::testing::Values(
        // A one-byte answer waits a whole period from its arrival.
        TimerCase{"ShortAnswerWaitsAPeriod", 16000,
                  {{1000, {0x92}, {}}, {16999, {}, {}}, {17000, {}, {0x92}}}},
        // Bytes that follow the first within the period go with it; later ones at the next
        // tick of the same timer, not a period after their own arrival.
        TimerCase{"TicksCountFromTheFirstByte", 1000,
                  {{0, {0x82, 0x00}, {}},
                   {600, {0x02, 0x02}, {}},
                   {1000, {}, {0x82, 0x00, 0x02, 0x02}},
                   {1500, {0x11, 0x22}, {}},
                   {2000, {}, {0x11, 0x22}}}},
        // A tick that finds nothing stops the timer; the next byte starts it afresh.
        TimerCase{"AnEmptyTickStopsTheTimer", 1000,
                  {{0, {0x41}, {}},
                   {1000, {}, {0x41}},
                   {2000, {}, {}},
                   {2300, {0x92}, {}},
                   {3000, {}, {}},
                   {3300, {}, {0x92}}}},
        // Without a converter nothing waits.
        TimerCase{"NoConverter", 0, {{5, {0x41, 0x92}, {0x41, 0x92}}}}),
    [](const ::testing::TestParamInfo<TimerCase>& p) { return std::string(p.param.name); });

TEST(Converter, ClearLosesWhatIsHeldAndStopsTheTimer) {
  ConverterBuffer converter(1000);
  converter.Hold(Bytes{1, 2}, 0);
  ASSERT_EQ(converter.NextTick(), 1000);
  converter.Clear();
  EXPECT_EQ(converter.Held(), 0u);
  EXPECT_FALSE(converter.NextTick());
  EXPECT_TRUE(converter.Release(5000).empty());
}

}  // namespace
}  // namespace zora::sim
