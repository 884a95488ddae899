/*
 * Tests the line layout from formatLogLine at a fixed time, and checks writeLog's threshold,
 * console switch and whole lines from many threads through a captured stream.
 */
#include "Log.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <sstream>
#include <thread>
#include <vector>

using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using boost::gregorian::date;

namespace {

// The microseconds are added to h:m:s, so at(9, 5, 3, 42000) is 09:05:03 plus 42000 µs, printed as
// .042.
ptime at(int h, int m, int s, long long micros) {
  return ptime(date(2018, 12, 1), time_duration(h, m, s) + boost::posix_time::microseconds(micros));
}

// With a stream set, writeLog writes in the calling thread before it returns, so `out` already
// holds every line when the test reads it. TearDown restores standard output and the INFO
// threshold.
class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    initLog();
    setLogStream(&out);
  }
  void TearDown() override {
    setLogStream(nullptr);
    setLogThreshold(INFO);
  }
  std::ostringstream out;
};

}  // namespace

TEST(LogLine, LayoutAndLevelWords) {
  struct Case { int level; const char* expected; };
  // Levels 0 and 6 lie outside 1..5 and get no level word, so the text follows the two spaces
  // directly.
  const Case cases[] = {
      {ERROR, "2018-Dec-01 09:05:03.042  ERROR    text"},
      {WARNING, "2018-Dec-01 09:05:03.042  WARNING  text"},
      {NOTICE, "2018-Dec-01 09:05:03.042  NOTICE   text"},
      {INFO, "2018-Dec-01 09:05:03.042  INFO     text"},
      {DEBUG, "2018-Dec-01 09:05:03.042  DEBUG    text"},
      {0, "2018-Dec-01 09:05:03.042  text"},
      {6, "2018-Dec-01 09:05:03.042  text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatLogLine(c.level, "text", at(9, 5, 3, 42000)), c.expected) << c.level;
  }
}

TEST(LogLine, MillisecondsAreTruncatedNotRounded) {
  // 999600 µs is 999.6 ms and prints .999, with no carry into the next second; 999 µs prints .000.
  EXPECT_EQ(formatLogLine(INFO, "x", at(23, 59, 59, 999600)), "2018-Dec-01 23:59:59.999  INFO     x");
  EXPECT_EQ(formatLogLine(INFO, "x", at(0, 0, 0, 999)), "2018-Dec-01 00:00:00.000  INFO     x");
}

TEST_F(LogCapture, InfoPrintedDebugNot) {
  writeLog(INFO, "shown");
  writeLog(DEBUG, "hidden");
  const std::string text = out.str();
  // The newline in the search comes from the std::endl that writeLog puts after each line on the
  // stream.
  EXPECT_NE(text.find("INFO     shown\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(LogCapture, ConsoleOffPrintsNothing) {
  setLogConsole(false);
  writeLog(ERROR, "quiet");
  setLogConsole(true);
  EXPECT_EQ(out.str(), "");
}

TEST_F(LogCapture, LinesFromManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) writeLog(INFO, std::string(50, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const std::string body = line.substr(line.size() - 50);
    EXPECT_EQ(body, std::string(50, body[0])) << line;
    // The date and time take 24 characters (11 for year-month-day, a space, 12 for HH:MM:SS.mmm),
    // then come 2 spaces, the 9-character level word and the 50 characters of text.
    EXPECT_EQ(line.size(), 24 + 2 + 9 + 50u) << line;
  }
  // 4 threads times 200 lines; none is dropped, because a stream set here is written directly and
  // does not use the bounded queue.
  EXPECT_EQ(count, 800);
}
