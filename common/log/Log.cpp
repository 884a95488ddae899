#include "Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace {

struct LogState {
  std::mutex mutex;
  bool console = false;
  int threshold = INFO;
  std::ostream* stream = nullptr;  // nullptr: std::cout
};

LogState& state() {
  static LogState instance;
  return instance;
}

const char* levelWord(int level) {
  switch (level) {
    case ERROR: return "ERROR    ";
    case WARNING: return "WARNING  ";
    case NOTICE: return "NOTICE   ";
    case INFO: return "INFO     ";
    case DEBUG: return "DEBUG    ";
    default: return "";
  }
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string formatLogLine(int level, const std::string& text, const boost::posix_time::ptime& when) {
  const auto date = when.date();
  const auto time = when.time_of_day();
  const long long micros = time.total_microseconds();
  const int hours = static_cast<int>(micros / 3600000000LL);
  const int minutes = static_cast<int>(micros / 60000000LL % 60);
  const int seconds = static_cast<int>(micros / 1000000LL % 60);
  const int millis = static_cast<int>(micros / 1000LL % 1000);

  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d-%s-%02d %02d:%02d:%02d.%03d  ",
                static_cast<int>(date.year()), kMonths[date.month() - 1],
                static_cast<int>(date.day()), hours, minutes, seconds, millis);
  std::string line(prefix);
  line += levelWord(level);
  line += text;
  return line;
}

void initLog() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().console = true;
  state().threshold = INFO;
}

void writeLog(int level, const std::string& text) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::string line = formatLogLine(level, text, boost::posix_time::microsec_clock::local_time());
  if (s.console && level <= s.threshold) {
    std::ostream& out = s.stream ? *s.stream : std::cout;
    out << line << std::endl;
  }
}

void setLogStream(std::ostream* stream) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().stream = stream;
}

void setLogThreshold(int level) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().threshold = level;
}

void setLogConsole(bool on) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().console = on;
}
