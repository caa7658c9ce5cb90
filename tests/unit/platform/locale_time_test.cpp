// Dates and times of log lines in the locale's own forms.
#include "veldor/platform/locale_time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

// The C library loses the copy of LOCPATH that newlocale makes when the variable is set (the
// test's own locale folder); without LOCPATH, as the program runs, nothing leaks. Read by
// LeakSanitizer in the sanitizer build (the C library is built without frame pointers, so only
// the innermost frame, where newlocale splits the path, is seen), unused otherwise.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

using veldor::platform::LocalDateText;
using veldor::platform::LocalTimeText;

// 2024-01-31 13:05:09 UTC.
constexpr std::time_t kMoment = 1706706309;

class LocaleTime : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // A German locale compiled by the build, so that a locale other than "C" is always there.
    setenv("LOCPATH", VELDOR_TEST_LOCPATH, 1);
  }
};

TEST_F(LocaleTime, FollowsTheNamedLocale) {
  EXPECT_EQ(LocalDateText(kMoment, "C"), "01/31/24");
  EXPECT_EQ(LocalTimeText(kMoment, "C"), "13:05:09");
  EXPECT_EQ(LocalDateText(kMoment, "de_DE.UTF-8"), "31.01.2024");
  EXPECT_EQ(LocalTimeText(kMoment, "de_DE.UTF-8"), "13:05:09");
  EXPECT_EQ(LocalDateText(kMoment, "xx_NOWHERE"), "01/31/24") << "unknown locale: the C form";
}

TEST_F(LocaleTime, DefaultIsTheEnvironmentsLocaleNotTheProcessGlobalOne) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(LocalDateText(kMoment), "31.01.2024");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LocalDateText(kMoment), "01/31/24");
  unsetenv("LC_ALL");
}

TEST_F(LocaleTime, UsesTheLocalTimeZone) {
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(LocalTimeText(kMoment, "C"), "15:05:09");
}

}  // namespace
