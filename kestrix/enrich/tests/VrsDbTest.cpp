#include "VrsDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Log.h"

namespace {

// Records what the worker outputs; can hold the worker inside a call and can
// throw for chosen ids.
class RecordingOutput : public MessageOutput {
 public:
  void outputMessage(const std::shared_ptr<const Message>& message) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    ids_.push_back(message->id);
    changed_.notify_all();
    if (message->id == throwAt_) throw std::runtime_error("formatter broke");
  }

  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  bool waitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ids_.size() >= count; });
  }
  std::vector<int32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  void throwAt(int32_t id) { throwAt_ = id; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool entered_ = false;
  int32_t throwAt_ = -1;
  std::vector<int32_t> ids_;
};

std::shared_ptr<Message> numbered(int32_t id) {
  auto m = std::make_shared<Message>();
  m->id = id;
  m->addr = "G-EUPJ";
  return m;
}

// Captures log lines for one test.
class LogCapture {
 public:
  LogCapture() {
    setLogConsole(true);
    setLogThreshold(DEBUG);
    setLogStream(&stream_);
  }
  ~LogCapture() {
    setLogStream(nullptr);
    setLogConsole(false);
  }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

}  // namespace

TEST(VrsDb, OutputsInQueueOrder) {
  RecordingOutput output;
  VrsDb db(output);
  for (int32_t id = 0; id < 50; ++id) db.enqueue(numbered(id));
  ASSERT_TRUE(output.waitForCount(50));
  std::vector<int32_t> expected;
  for (int32_t id = 0; id < 50; ++id) expected.push_back(id);
  EXPECT_EQ(output.ids(), expected);
}

TEST(VrsDb, StopStillOutputsTheQueuedMessages) {
  RecordingOutput output;
  VrsDb db(output);
  output.hold();
  db.enqueue(numbered(0));
  output.waitEntered();  // the worker sits in message 0; the rest queue up
  for (int32_t id = 1; id < 20; ++id) db.enqueue(numbered(id));
  EXPECT_EQ(db.queued(), 19u);

  std::thread stopper([&db] { db.stop(); });
  output.release();
  stopper.join();

  EXPECT_EQ(output.ids().size(), 20u);
  EXPECT_EQ(db.queued(), 0u);
  db.enqueue(numbered(99));  // after stop: dropped
  EXPECT_EQ(db.queued(), 0u);
  EXPECT_EQ(output.ids().size(), 20u);
}

TEST(VrsDb, DestructorDrainsTheQueue) {
  RecordingOutput output;
  {
    VrsDb db(output);
    output.hold();
    db.enqueue(numbered(0));
    output.waitEntered();
    for (int32_t id = 1; id < 5; ++id) db.enqueue(numbered(id));
    output.release();
  }
  EXPECT_EQ(output.ids(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(VrsDb, ExceptionInOutputIsLoggedAndTheWorkerGoesOn) {
  LogCapture log;
  RecordingOutput output;
  output.throwAt(1);
  VrsDb db(output);
  for (int32_t id = 0; id < 3; ++id) db.enqueue(numbered(id));
  ASSERT_TRUE(output.waitForCount(3));
  db.stop();
  EXPECT_EQ(output.ids(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_NE(log.text().find("VrsDb::run(): message 1: formatter broke"), std::string::npos) << log.text();
}

TEST(VrsDb, WithoutServerMessagesGoOnWithEmptyVrs) {
  LogCapture log;
  RecordingOutput output;
  VrsDb db(output);
  auto m = numbered(0);
  db.enqueue(m);
  ASSERT_TRUE(output.waitForCount(1));
  db.stop();
  EXPECT_FALSE(m->vrs);
  EXPECT_NE(log.text().find("No info for G-EUPJ"), std::string::npos) << log.text();
}

TEST(VrsDb, SetUrlAppendsTheAircraftListPath) {
  RecordingOutput output;
  VrsDb db(output);
  EXPECT_EQ(db.url(), "");
  db.setUrl("http://vrs.local:8090");
  EXPECT_EQ(db.url(), "http://vrs.local:8090/VirtualRadar/AircraftList.json?trFmt=f");
  db.setUrl("http://vrs.local/");
  EXPECT_EQ(db.url(), "http://vrs.local//VirtualRadar/AircraftList.json?trFmt=f");
}
