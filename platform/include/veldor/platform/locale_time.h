// Dates and times of day as the user's locale writes them (the log file's date and time).
#pragma once

#include <ctime>
#include <string>

#include "veldor/platform/export.h"

namespace veldor::platform {

// The local date of the moment in the locale's short date format, and its local time of day in
// the locale's time format. The locale is the system's default, as the environment names it
// (LC_ALL, LC_TIME, LANG), whatever the process's global locale is.
VELDOR_PLATFORM_API std::string LocalDateText(std::time_t when);
VELDOR_PLATFORM_API std::string LocalTimeText(std::time_t when);

// The same in a locale given by name ("C", "de_DE.UTF-8"; "" is the system's default). A locale
// that the system does not have gives the "C" locale's form: 01/31/24 and 13:05:09.
VELDOR_PLATFORM_API std::string LocalDateText(std::time_t when, const std::string& locale_name);
VELDOR_PLATFORM_API std::string LocalTimeText(std::time_t when, const std::string& locale_name);

}  // namespace veldor::platform
