// Locale dates and times through the POSIX per-thread locale objects, so that the result does
// not depend on (nor change) the process's global locale, which a toolkit may have set.
#include <locale.h>

#include <clocale>
#include <ctime>

#include "veldor/platform/locale_time.h"

namespace veldor::platform {
namespace {

class LocaleHandle {
 public:
  explicit LocaleHandle(const std::string& name)
      : handle_(newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
    if (handle_ == static_cast<locale_t>(nullptr)) {
      handle_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
  }
  ~LocaleHandle() {
    if (handle_ != static_cast<locale_t>(nullptr)) freelocale(handle_);
  }
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;
  locale_t get() const { return handle_; }

 private:
  locale_t handle_;
};

std::string Format(std::time_t when, const std::string& locale_name, const char* format) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  const LocaleHandle locale(locale_name);
  if (locale.get() == static_cast<locale_t>(nullptr)) return {};
  // Long enough for any locale's date or time; strftime_l answers 0 rather than overrun.
  char text[128];
  const std::size_t n = strftime_l(text, sizeof text, format, &local, locale.get());
  return std::string(text, n);
}

}  // namespace

std::string LocalDateText(std::time_t when) { return Format(when, "", "%x"); }
std::string LocalTimeText(std::time_t when) { return Format(when, "", "%X"); }

std::string LocalDateText(std::time_t when, const std::string& locale_name) {
  return Format(when, locale_name, "%x");
}
std::string LocalTimeText(std::time_t when, const std::string& locale_name) {
  return Format(when, locale_name, "%X");
}

}  // namespace veldor::platform
