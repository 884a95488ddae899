#pragma once
// Process-wide diagnostic log of both programs.
//
// One line per call: local date and time with milliseconds, the nine-character
// level word, then the caller's text. Lines for standard output are handed to
// a LogWriter: written whole and in order by a thread of its own, so a reader
// that stops reading (a full pipe, a stopped terminal, a slow journald) never
// holds up the caller; lines that do not fit its bounded queue are dropped,
// and counted on the console once it has caught up.

#include <boost/date_time/posix_time/ptime.hpp>
#include <chrono>
#include <cstddef>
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

// Queues one line for standard output when the console is on and
// level <= threshold; never waits for the reader. Levels outside 1..5 print
// without a level word.
void writeLog(int level, const std::string& text);

// Waits up to `limit` until every line logged before the call has been
// written to standard output. False when the reader did not take them in
// time. The programs call it before they exit and before they print
// anything else on standard output.
bool flushLog(std::chrono::milliseconds limit = std::chrono::seconds(2));

// How much console text may wait for a slow reader of standard output before
// text is dropped: KX_CONSOLE_QUEUE_BYTES from the environment, else 4 MiB.
std::size_t consoleQueueLimitBytes();

// The complete line for `level` and `text` at local time `when`, without the
// trailing newline. Milliseconds are truncated, never rounded.
std::string formatLogLine(int level, const std::string& text, const boost::posix_time::ptime& when);

// Test and embedding hooks: where lines go (standard output by default, nullptr
// restores it), the threshold, and the console switch. A stream set here is
// written in the caller's thread, under the log's mutex, before writeLog
// returns.
void setLogStream(std::ostream* stream);
void setLogThreshold(int level);
void setLogConsole(bool on);
