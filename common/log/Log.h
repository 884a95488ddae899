#pragma once
// Process-wide diagnostic log of both programs.
//
// One line per call: local date and time with milliseconds, the nine-character
// level word, then the caller's text. Lines are written whole under one mutex,
// so lines from different threads never interleave.

#include <boost/date_time/posix_time/ptime.hpp>
#include <iosfwd>
#include <string>

enum LogLevel : int {
  ERROR = 1,
  WARNING = 2,
  NOTICE = 3,
  INFO = 4,
  DEBUG = 5,
};

// Switches console output on with threshold INFO. Called once at start-up.
void initLog();

// Prints one line on standard output (flushed) when the console is on and
// level <= threshold. Levels outside 1..5 print without a level word.
void writeLog(int level, const std::string& text);

// The complete line for `level` and `text` at local time `when`, without the
// trailing newline. Milliseconds are truncated, never rounded.
std::string formatLogLine(int level, const std::string& text, const boost::posix_time::ptime& when);

// Test and embedding hooks: where lines go (standard output by default, nullptr
// restores it), the threshold, and the console switch.
void setLogStream(std::ostream* stream);
void setLogThreshold(int level);
void setLogConsole(bool on);
