/*
 * Exercises the VrsDb queue, worker and refresher against a recording output and a local HTTP
 * server. RecordingOutput can park the worker inside outputMessage, so messages pile up in the
 * queue at a known moment. It can also throw for one id, to show that the worker carries on. The
 * server cases drive the fetch schedule with an injected clock and check which aircraft data
 * reaches the output. They also show that a silent server or a long queue at stop holds nothing
 * up. The last cases call parseAircraftList directly.
 */
#include "VrsDb.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Log.h"
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "WaitUntil.h"

namespace {

// Records what the worker outputs; can hold the worker inside a call and can
// throw for chosen ids.
class RecordingOutput : public MessageOutput {
 public:
  // entered_ is set before the hold is honoured, so waitEntered returns while the worker is
  // parked. The message is recorded before the chosen id throws, so the thrown id still counts as
  // output.
  void outputMessage(const std::shared_ptr<const Message>& message) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    ids_.push_back(message->id);
    messages_.push_back(message);
    changed_.notify_all();
    if (message->id == throwAt_) throw std::runtime_error("formatter broke");
  }

  // The hold is checked inside outputMessage, so it parks the next call or one already waiting. It
  // does not affect a call that has already passed the wait.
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
    // The ten-second bound turns a stuck worker into a failed ASSERT instead of a hung test.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ids_.size() >= count; });
  }
  std::vector<int32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  // In these cases it is set before any message is enqueued.
  void throwAt(int32_t id) { throwAt_ = id; }
  std::shared_ptr<const Message> message(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool entered_ = false;
  int32_t throwAt_ = -1;
  std::vector<int32_t> ids_;
  std::vector<std::shared_ptr<const Message>> messages_;
};

// Every message carries the same address, so after a successful fetch all of them meet the same
// table entry.
std::shared_ptr<Message> numbered(int32_t id) {
  auto m = std::make_shared<Message>();
  m->id = id;
  m->addr = "G-EUPJ";
  return m;
}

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
  // Message 0 has left the queue for the worker, so the 19 that follow are all counted as queued.
  output.waitEntered();  // the worker sits in message 0; the rest queue up
  for (int32_t id = 1; id < 20; ++id) db.enqueue(numbered(id));
  EXPECT_EQ(db.queued(), 19u);

  // stop() blocks until the queue is output, so it runs on its own thread while this thread
  // releases the worker. Twenty quick outputs fit well inside the default drain limit.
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
    // The four messages queued behind the parked worker are still output when the destructor stops
    // the worker.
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
  // The exception from message 1 is logged with the message id and its text, and message 2 is
  // still output after it.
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
  // With no URL set there is no fetch. The message is output with an empty vrs, and the miss is
  // logged by address.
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
  // The path is appended verbatim, so a base that ends in a slash gives a double slash.
  EXPECT_EQ(db.url(), "http://vrs.local//VirtualRadar/AircraftList.json?trFmt=f");
}

namespace {

// Answers every GET with the current reply and counts the requests.

constexpr const char* kList = R"({"acList":[
  {"Reg":"G-EUPJ","Icao":"400A1B","Call":"  ","Op":" British Airways ","Trak":271.5,"Cos":[1,2]},
  {"Reg":"G-EUPJ","Icao":"FFFFFF"},
  {"Icao":"NOREG"},
  {"Reg":"N12345","Call":"AAL1"}]})";

}  // namespace

// Waits until `n` fetches of the aircraft list have ended.
bool waitForFetches(const VrsDb& db, uint64_t n) {
  // fetchesEnded counts failed fetches too, so this also returns after a refused connection.
  return waitUntil([&] { return db.fetchesEnded() >= n; });
}

TEST(VrsDbServer, FetchesWhileMessagesFlowAndAttachesTheServersDataOnceItArrived) {
  FakeHttpServer server;
  server.setAnswer(kList);
  RecordingOutput output;
  VrsDb db(output);
  db.setUrl(server.base());
  // Message 0 is output without waiting for the fetch it triggered. Only message 1, sent after
  // that fetch ended, is guaranteed the new table.
  db.enqueue(numbered(0));  // output at once, with whatever table there is
  ASSERT_TRUE(output.waitForCount(1));
  ASSERT_TRUE(waitForFetches(db, 1));
  db.enqueue(numbered(1));
  ASSERT_TRUE(output.waitForCount(2));
  db.stop();
  EXPECT_EQ(server.requests(), 1);
  const auto vrs = output.message(1)->vrs;
  ASSERT_TRUE(vrs);
  // The first G-EUPJ entry is kept. Its blank Call and its array Cos are dropped, Op is trimmed
  // and Trak stays as its JSON text. The later G-EUPJ entry and the one without a Reg add nothing.
  EXPECT_EQ(vrs->attributes, (std::map<std::string, std::string>{
                                 {"Reg", "G-EUPJ"}, {"Icao", "400A1B"}, {"Op", "British Airways"}, {"Trak", "271.5"}}));
}

TEST(VrsDbServer, RefreshesAtMostEveryTenSecondsAndRetriesAFailureTenSecondsAfterItEnded) {
  LogCapture log;
  // The injected clock decides when a fetch is due. The ten-second rule is then traced exactly: at
  // 1,000,009 no second request is made, and at 1,000,010 one is.
  std::atomic<uint32_t> now{1'000'000};
  auto server = std::make_unique<FakeHttpServer>();
  server->setAnswer(kList);
  const std::string base = server->base();
  RecordingOutput output;
  VrsDb db(output);
  db.setClock([&now] { return now.load(); });
  db.setUrl(base);
  std::size_t sent = 0;
  const auto deliver = [&](uint32_t at) {
    now = at;
    db.enqueue(numbered(static_cast<int32_t>(sent)));
    ASSERT_TRUE(output.waitForCount(++sent));
  };
  deliver(1'000'000);
  ASSERT_TRUE(waitForFetches(db, 1));
  deliver(1'000'009);
  EXPECT_EQ(server->requests(), 1);
  deliver(1'000'010);
  ASSERT_TRUE(waitForFetches(db, 2));
  EXPECT_EQ(server->requests(), 2);

  server.reset();  // the server goes away
  // With the server gone, the fetch at 1,000,020 fails. At 1,000,025 only five seconds have passed
  // since it ended, so a single error line is logged.
  deliver(1'000'020);
  ASSERT_TRUE(waitForFetches(db, 3));
  deliver(1'000'025);  // a failure is not retried at once
  EXPECT_EQ(log.count("ERROR    Error update VrsDb from " + base + "/VirtualRadar/AircraftList.json?trFmt=f"), 1u);
  // Message 4 is the one sent at 1,000,025, and it still gets data because a failed fetch leaves
  // the old table in place.
  EXPECT_TRUE(output.message(4)->vrs);  // the old table stays
  deliver(1'000'030);
  // Ten seconds after the failure the retry runs and fails too, making four ended fetches and two
  // error lines.
  ASSERT_TRUE(waitForFetches(db, 4));
  EXPECT_EQ(log.count("Error update VrsDb from "), 2u);
  db.stop();
  EXPECT_EQ(db.fetchesEnded(), 4u);
}

TEST(VrsDbServer, MalformedReplyEmptiesTheTableUntilTheNextFetch) {
  LogCapture log;
  FakeHttpServer server;
  // The reply is valid JSON but has no acList. The parser's message is logged, and no data is
  // attached to message 1.
  server.setAnswer(R"({"other":[]})");
  RecordingOutput output;
  VrsDb db(output);
  db.setUrl(server.base());
  db.enqueue(numbered(0));
  ASSERT_TRUE(waitForFetches(db, 1));
  db.enqueue(numbered(1));
  ASSERT_TRUE(output.waitForCount(2));
  db.stop();
  EXPECT_FALSE(output.message(1)->vrs);
  EXPECT_NE(log.text().find("ERROR    Unable parse VRS json reply No such node (acList)"), std::string::npos)
      << log.text();
}

// A server that accepts connections and never answers: every message is
// output while the fetch hangs, and stopping does not wait for it.
TEST(VrsDbServer, AServerThatNeverAnswersHoldsUpNoMessageAndNoStop) {
  boost::asio::io_context io;
  // Binding to port 0 picks a free port. The io_context is never run, so connections may be
  // accepted but no request is ever read or answered.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
  RecordingOutput output;
  auto db = std::make_unique<VrsDb>(output);
  db->setUrl("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
  for (int32_t id = 0; id < 30; ++id) {
    db->enqueue(numbered(id));
    ASSERT_TRUE(output.waitForCount(static_cast<std::size_t>(id) + 1)) << id;
  }
  // The refresher is still busy with its first fetch, so no second fetch starts however many
  // messages pass.
  EXPECT_EQ(db->fetchesEnded(), 0u);  // the one fetch is still waiting for its answer
  const auto started = std::chrono::steady_clock::now();
  // Destroying the object runs stop(), which cancels the hanging fetch. The bound shows that
  // stop() does not wait for the connection to time out.
  db.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// At stop, a long queue is output for a bounded time only; the rest is
// counted in the log.
TEST(VrsDb, StopGivesUpOnAQueueItCannotOutputInTime) {
  LogCapture log;
  RecordingOutput output;
  VrsDb db(output);
  // A limit of zero has passed by the time the worker takes message 1. Only message 0 is output,
  // and the other 99 are counted in the warning.
  db.setStopDrainLimit(std::chrono::milliseconds(0));  // the limit has passed by the next message
  output.hold();
  db.enqueue(numbered(0));
  output.waitEntered();
  for (int32_t id = 1; id < 100; ++id) db.enqueue(numbered(id));
  std::thread stopper([&db] { db.stop(); });
  // The worker is released only once stop() has begun; releasing it earlier could let the whole
  // queue drain before stop() starts.
  ASSERT_TRUE(waitUntil([&] { return db.stopRequested(); }));
  output.release();
  stopper.join();
  EXPECT_EQ(output.ids().size(), 1u);
  EXPECT_NE(log.text().find("WARNING  VrsDb::stop(): 99 queued messages not output"), std::string::npos)
      << log.text();
}

// An answer nested beyond the limit is refused before it is read, like any
// malformed answer.
TEST(VrsDb, DeeplyNestedAnswerIsRefusedWithoutReadingIt) {
  std::map<std::string, std::shared_ptr<VrsAircraft>> table;
  // One hundred thousand nested brackets exceed kMaxJsonNesting. The answer is refused before any
  // aircraft is read, and the table stays empty.
  const std::string deep = "{\"acList\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_THROW(VrsDb::parseAircraftList(deep, table), std::runtime_error);
  EXPECT_TRUE(table.empty());
}

// The server sends numbers, booleans and strings; each is kept as its text.
// Null, objects and arrays carry nothing; a registration may even come as a
// number.
TEST(VrsDb, AnswerValuesOfEveryTypeBecomeText) {
  std::map<std::string, std::shared_ptr<VrsAircraft>> table;
  // The string element "not an aircraft" and the entry whose Reg is null are skipped. A numeric
  // Reg becomes the key "12345", and "0.0" keeps its exact JSON text.
  VrsDb::parseAircraftList(R"({"acList":[
      {"Reg":"G-EUPJ","Alt":37000,"Lat":51.4706,"Vsi":-64,"Mil":false,"Op":null,"Tag":{},"Cos":[1,2],"Call":"BAW12"},
      {"Reg":12345,"Spd":0.0},
      {"Reg":null,"Call":"NOREG"},
      "not an aircraft"]})",
                           table);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("G-EUPJ")->attributes,
            (std::map<std::string, std::string>{{"Reg", "G-EUPJ"}, {"Alt", "37000"}, {"Lat", "51.4706"},
                                                {"Vsi", "-64"}, {"Mil", "false"}, {"Call", "BAW12"}}));
  EXPECT_EQ(table.at("12345")->attributes, (std::map<std::string, std::string>{{"Reg", "12345"}, {"Spd", "0.0"}}));

  // Broken answers are refused whole.
  for (const char* broken : {R"({"acList":[{"Reg":"A"}])", R"([{"acList":[]}])", "{\"acList\":[{\"Reg\":\"\xff\"}]}"}) {
    std::map<std::string, std::shared_ptr<VrsAircraft>> none;
    EXPECT_THROW(VrsDb::parseAircraftList(broken, none), std::exception) << broken;
    EXPECT_TRUE(none.empty()) << broken;
  }
}
