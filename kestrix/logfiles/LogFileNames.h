#pragma once
// File names of the text log and the CSV log: the option value's directory,
// then the UTC date and minute at which the file is opened, then the option
// value's last component. logs/air gives logs/20190307-1305-air.log; logs/
// gives logs/20190307-1305.log; air (no directory) gives 20190307-1305-air.log
// in the working directory.

#include <boost/date_time/posix_time/ptime.hpp>

#include <string>

struct LogFileTarget {
  std::string directory;  // empty: the working directory
  std::string name;       // empty when the value ends in a separator
};

LogFileTarget splitLogPath(const std::string& optionValue);

// `extension` with its dot (".log", ".csv").
std::string logFileName(const LogFileTarget& target, const boost::posix_time::ptime& utcNow,
                        const std::string& extension);

// Whole seconds from `localNow` to 00:01 local time of the next day (the CSV
// log's rotation).
long secondsUntilRotation(const boost::posix_time::ptime& localNow);
