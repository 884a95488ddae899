#include "LogWriter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An output whose reader can be held: while held, the writer's first write
// waits (as on a full pipe) until the test lets it go.
class HeldOutput {
 public:
  LogWriter::Output output() {
    return [this](const std::string& text) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++writesStarted_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      text_ += text;
      ++writesFinished_;
      changed_.notify_all();
      if (failNext_) {
        failNext_ = false;
        throw std::runtime_error("output broke");
      }
    };
  }
  void hold() { set(true); }
  void release() { set(false); }
  void failNextWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    failNext_ = true;
  }
  // Waits until the writer sits in a write started since hold().
  void waitForWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return writesStarted_ > 0; });
  }
  // Waits until `count` writes have returned in all (a thread left behind
  // must be done with this object before it goes).
  void waitForFinishedWrites(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, count] { return writesFinished_ >= count; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  void set(bool held) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = held;
      if (held) writesStarted_ = 0;  // waitForWriter waits for the next write
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool failNext_ = false;
  int writesStarted_ = 0;
  int writesFinished_ = 0;
  std::string text_;
};

constexpr auto kLong = std::chrono::seconds(20);

}  // namespace

TEST(LogWriter, LinesArriveWholeAndInOrder) {
  HeldOutput out;
  LogWriter writer(out.output(), 1 << 20);
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(writer.write("line " + std::to_string(i)));
  ASSERT_TRUE(writer.flush(kLong));
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  EXPECT_EQ(out.text().back(), '\n');
  EXPECT_EQ(writer.dropped(), 0u);
}

// The reader stops: callers go on without waiting, what does not fit the
// queue is dropped, and once the reader is back the queued lines come in
// order, then the count of the lost ones.
TEST(LogWriter, StalledReaderDropsAndCountsThenSaysHowManyWereLost) {
  HeldOutput out;
  // Room for three lines of 9 bytes and their newlines.
  LogWriter writer(out.output(), 30);
  out.hold();
  ASSERT_TRUE(writer.write("line 0000"));
  out.waitForWriter();  // "line 0000" is in the output's hands, the queue empty
  std::vector<bool> accepted;
  for (int i = 1; i <= 10; ++i) accepted.push_back(writer.write("line 000" + std::to_string(i % 10)));
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false, false, false, false, false, false}));
  EXPECT_EQ(writer.dropped(), 7u);
  EXPECT_FALSE(writer.flush(std::chrono::milliseconds(50)));

  out.release();
  ASSERT_TRUE(writer.flush(kLong));
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 5u) << out.text();
  EXPECT_EQ(lines[0], "line 0000");
  EXPECT_EQ(lines[3], "line 0003");
  EXPECT_NE(lines[4].find("WARNING  " + logLinesDroppedText(7)), std::string::npos) << lines[4];
  EXPECT_EQ(logLinesDroppedText(7), "Log: standard output was too slow; 7 lines were left off the console");

  // A later episode counts afresh.
  out.hold();
  ASSERT_TRUE(writer.write("line 0011"));
  out.waitForWriter();
  for (int i = 0; i < 5; ++i) writer.write("line 0012");
  out.release();
  ASSERT_TRUE(writer.flush(kLong));
  EXPECT_NE(out.lines().back().find(logLinesDroppedText(2)), std::string::npos) << out.text();
  EXPECT_EQ(writer.dropped(), 9u);
}

// A reader that never comes back cannot hold up the stop.
TEST(LogWriter, StopGivesUpOnAStuckReaderAfterItsLimit) {
  HeldOutput out;
  {
    LogWriter writer(out.output(), 1 << 20);
    out.hold();
    writer.write("stuck");
    out.waitForWriter();
    writer.write("never written");
    writer.stop(std::chrono::milliseconds(100));
    EXPECT_FALSE(writer.write("after stop"));
  }
  out.release();  // the thread left behind finishes its write and ends
  out.waitForFinishedWrites(1);
  EXPECT_EQ(out.lines(), std::vector<std::string>{"stuck"});
}

TEST(LogWriter, StopWritesEverythingQueuedToAWorkingReader) {
  HeldOutput out;
  {
    LogWriter writer(out.output(), 1 << 20);
    for (int i = 0; i < 100; ++i) writer.write("x");
  }
  EXPECT_EQ(out.lines().size(), 100u);
}

TEST(LogWriter, AnOutputThatThrowsLosesOnlyThatBatch) {
  HeldOutput out;
  LogWriter writer(out.output(), 1 << 20);
  out.failNextWrite();
  writer.write("first");
  ASSERT_TRUE(writer.flush(kLong));
  writer.write("second");
  ASSERT_TRUE(writer.flush(kLong));
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"first", "second"}));
}
