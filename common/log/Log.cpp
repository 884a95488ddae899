#include "Log.h"

#include "LogWriter.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>

#include <unistd.h>

namespace {

constexpr std::size_t kDefaultConsoleQueueBytes = 4 << 20;

struct LogState {
  std::mutex mutex;
  bool console = false;
  int threshold = INFO;
  std::ostream* stream = nullptr;      // nullptr: standard output, through `writer`
  std::unique_ptr<LogWriter> writer;   // started with the first line for standard output
};

// Never destroyed: threads that log while the program exits still find it,
// and its writer thread simply ends with the process.
LogState& state() {
  static LogState* instance = new LogState;
  return *instance;
}

// Straight to the file descriptor: the C library's stdout buffer (and its
// lock) stays out of the writer's way, so a writer stuck on a full pipe
// cannot make another thread's printf, or the flush at exit, wait.
void writeStandardOutput(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away (EPIPE) or no standard output: the text is lost
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

LogWriter& standardOutputWriter(LogState& s) {
  if (!s.writer) s.writer = std::make_unique<LogWriter>(writeStandardOutput, consoleQueueLimitBytes());
  return *s.writer;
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
  if (!s.console || level > s.threshold) return;
  std::string line = formatLogLine(level, text, boost::posix_time::microsec_clock::local_time());
  if (s.stream) {
    *s.stream << line << std::endl;
  } else {
    standardOutputWriter(s).write(std::move(line));
  }
}

bool flushLog(std::chrono::milliseconds limit) {
  LogWriter* writer = nullptr;
  {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    writer = s.writer.get();
  }
  // The writer, once started, lives as long as the process.
  return writer == nullptr || writer->flush(limit);
}

std::size_t consoleQueueLimitBytes() {
  static const std::size_t limit = [] {
    const char* text = std::getenv("KX_CONSOLE_QUEUE_BYTES");
    if (text == nullptr) return kDefaultConsoleQueueBytes;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? static_cast<std::size_t>(value) : kDefaultConsoleQueueBytes;
  }();
  return limit;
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
