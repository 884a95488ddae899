/*
 * Splits the log option value into a directory and a base name, builds each log file's name from
 * them with a UTC minute stamp and an extension, and counts the seconds to the next local
 * rotation. splitLogPath is done once per option value, while logFileName is called at every open
 * with the current time.
 */
#include "LogFileNames.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdio>

LogFileTarget splitLogPath(const std::string& optionValue) {
  const boost::filesystem::path path(optionValue);
  LogFileTarget target;
  target.directory = path.parent_path().string();
  // boost gives "." as the parent of "./air", so it is cleared: "./air" names
  // "20190307-1305-air.csv" without a "./" prefix.
  if (target.directory == ".") target.directory.clear();
  target.name = path.filename().string();
  // A value ending in a separator, such as "logs/", has "." as its last component, so the name is
  // left empty and the file name gets no "-name" part.
  if (target.name == ".") target.name.clear();
  return target;
}

std::string logFileName(const LogFileTarget& target, const boost::posix_time::ptime& utcNow,
                        const std::string& extension) {
  const auto date = utcNow.date();
  const auto time = utcNow.time_of_day();
  char stamp[32];
  // For 2019-03-07 13:05:09 this gives "20190307-1305". Seconds are dropped, so every open within
  // the same minute yields the same name.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d", static_cast<int>(date.year()),
                static_cast<int>(date.month()), static_cast<int>(date.day()), static_cast<int>(time.hours()),
                static_cast<int>(time.minutes()));
  std::string file = stamp;
  if (!target.name.empty()) file += "-" + target.name;
  file += extension;
  if (target.directory.empty()) return file;
  // Only the root ends in '/' here ("/air" splits into "/"), and this avoids a doubled slash:
  // "/20190307-1305-air.csv".
  if (target.directory.back() == '/') return target.directory + file;
  return target.directory + "/" + file;
}

long secondsUntilRotation(const boost::posix_time::ptime& localNow) {
  using namespace boost::posix_time;
  // The target is always tomorrow at 00:01, even just after midnight. At 00:00:30 this gives
  // 86430, and at 23:59:59.5 it gives 60.5, which total_seconds truncates to 60.
  const ptime target(localNow.date() + boost::gregorian::days(1), minutes(1));
  return static_cast<long>((target - localNow).total_seconds());
}
