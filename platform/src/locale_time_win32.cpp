// Locale dates and times through the system's own formatting (GetDateFormat, GetTimeFormat):
// the short date and the time format of the locale, as the system's settings give them.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "veldor/platform/locale_time.h"

namespace veldor::platform {
namespace {

// 100-ns intervals between 1601-01-01 (FILETIME) and 1970-01-01 (time_t).
constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
constexpr std::uint64_t kIntervalsPerSecond = 10000000ULL;

// The moment as a local calendar time, with the rules of daylight saving time in force then.
std::optional<SYSTEMTIME> LocalTime(std::time_t when) {
  if (when < 0) return std::nullopt;
  const std::uint64_t intervals = static_cast<std::uint64_t>(when) * kIntervalsPerSecond +
                                  kEpochDifference;
  FILETIME utc_file{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&utc_file, &utc)) return std::nullopt;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
  return local;
}

// A name as the POSIX side knows it ("de_DE.UTF-8") to the system's locale name ("de-DE");
// nothing for the "C" locale and names the system does not have.
std::optional<LCID> NamedLocale(const std::string& name) {
  if (name.empty()) return LOCALE_SYSTEM_DEFAULT;
  std::string base = name.substr(0, name.find_first_of(".@"));
  for (char& c : base) {
    if (c == '_') c = '-';
  }
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  const std::wstring wide(base.begin(), base.end());
  const LCID id = ::LocaleNameToLCID(wide.c_str(), 0);
  if (id == 0) return std::nullopt;
  return id;
}

std::string CFormat(const SYSTEMTIME& t, bool date) {
  char text[32];
  if (date) {
    std::snprintf(text, sizeof text, "%02u/%02u/%02u", t.wMonth, t.wDay, t.wYear % 100u);
  } else {
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  }
  return text;
}

std::string Format(std::time_t when, const std::string& locale_name, bool date) {
  const std::optional<SYSTEMTIME> local = LocalTime(when);
  if (!local) return {};
  const std::optional<LCID> locale = NamedLocale(locale_name);
  if (!locale) return CFormat(*local, date);
  // Long enough for any locale's short date or time.
  char text[128];
  const int n = date ? ::GetDateFormatA(*locale, DATE_SHORTDATE, &*local, nullptr, text,
                                        static_cast<int>(sizeof text))
                     : ::GetTimeFormatA(*locale, 0, &*local, nullptr, text,
                                        static_cast<int>(sizeof text));
  if (n <= 0) return CFormat(*local, date);
  return std::string(text, static_cast<std::size_t>(n - 1));  // n counts the closing zero
}

}  // namespace

std::string LocalDateText(std::time_t when) { return Format(when, "", true); }
std::string LocalTimeText(std::time_t when) { return Format(when, "", false); }

std::string LocalDateText(std::time_t when, const std::string& locale_name) {
  return Format(when, locale_name, true);
}
std::string LocalTimeText(std::time_t when, const std::string& locale_name) {
  return Format(when, locale_name, false);
}

}  // namespace veldor::platform
