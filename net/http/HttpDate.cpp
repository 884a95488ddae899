#include "HttpDate.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "HttpText.h"

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<int, 12> kDaysBeforeMonth = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int monthIndex(const char* name) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (equalsIgnoreCase(name, kMonths[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int64_t unixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string httpDate(int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  char out[64];
  // Day and month names by hand: strftime would follow the locale.
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[static_cast<std::size_t>(tm.tm_wday) % 7],
                tm.tm_mday, kMonths[static_cast<std::size_t>(tm.tm_mon) % 12], tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return out;
}

int64_t parseHttpDate(std::string_view text) {
  // sscanf needs a terminated string; dates are short, anything longer is cut.
  char buffer[128];
  const std::size_t n = text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1;
  text.copy(buffer, n);
  buffer[n] = '\0';

  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const bool matched =
      std::sscanf(buffer, "%d/%3s/%d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6 ||
      std::sscanf(buffer, "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6 ||
      std::sscanf(buffer, "%*3s, %d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6 ||
      std::sscanf(buffer, "%d-%3s-%d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6;
  if (!matched) return 0;
  const int m = monthIndex(month);
  // The year is bounded so the arithmetic below cannot overflow.
  if (m < 0 || year <= 1970 || year > 1000000) return 0;
  const int64_t y = year;
  int64_t days = y * 365 + kDaysBeforeMonth[static_cast<std::size_t>(m)] + y / 400 + y / 4 + day - y / 100 - 719527;
  // The leap-year terms above already count this year's 29 February; it
  // must not move dates in January and February a day late.
  const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (leapYear && m < 2) --days;
  return (((days * 24 + hour - 24) * 60 + minute) * 60) + second;
}
