/*
 * Tests MessageProcessor from delivery to output: the ids and timestamps it stamps, the duplicate,
 * uplink, SQ and empty-text filters, the recent list and its selection by timestamp and id,
 * station and channel stamping, the console writer and the bounded output queue. Most tests use
 * the Processor fixture, whose processor writes its console text into a string. Calling finish()
 * stops the worker, so everything queued has been printed before a test reads the console or
 * recentMessages(). printedIds() recovers the order of output from the RX_ID field. GatedBuffer
 * lets the worker tests hold the console writer inside a write, or make one write throw.
 */
#include "MessageProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "AircraftCache.h"
#include "AircraftInfoCache.h"
#include "Log.h"
#include "TestMessages.h"
#include "WaitUntil.h"

namespace {

// Block id '5' and mode '2' make the default a downlink that passes the no-uplink filter, as
// NoUplinkDropsUplinksOnly checks; each test changes only the fields it is about.
Message makeMessage(const std::string& text, char blockid = '5', char mode = '2') {
  Message m = downlink("G-EUPJ", text);
  m.mode = mode;
  m.blockid = blockid;
  m.textDelimiter = Message::kStx;
  return m;
}

// A processor writing its console text into a string, without dictionaries.
class Processor : public ::testing::Test {
 protected:
  // nullptr is passed for the label dictionary and for all three aircraft dictionaries, so the
  // console text has no dictionary lookups unless a test sets them.
  Processor() : processor(nullptr) {
    processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
    processor.setConsoleStream(&console);
  }

  // Stops the worker (everything queued is output) and returns the console text.
  std::string finish() {
    processor.stop();
    return console.str();
  }

  // Ids in the order their console texts were printed.
  static std::vector<uint32_t> printedIds(const std::string& text) {
    std::vector<uint32_t> ids;
    // Captures the digits between "RX_ID: " and the next comma; being static, the regex is built
    // once and shared by every call.
    static const std::regex rx("RX_ID: ([0-9]+),");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rx); it != std::sregex_iterator(); ++it) {
      ids.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
    }
    return ids;
  }

  std::ostringstream console;
  MessageProcessor processor;
};

// Adapts a lambda to waitUntil(); the tests assert on its result instead of sleeping for a fixed
// time.
bool waitFor(const std::function<bool()>& condition) { return waitUntil(condition); }

}  // namespace

TEST_F(Processor, AcceptedMessageIsNumberedStampedAndPrinted) {
  processor.processMessage(1551963909, makeMessage("HELLO"));
  processor.processMessage(1551963909, makeMessage("WORLD"));
  const std::string text = finish();
  // Two distinct texts in the same second both pass, numbered from 0 in arrival order.
  EXPECT_EQ(printedIds(text), (std::vector<uint32_t>{0, 1}));
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]->id, 0);
  EXPECT_EQ(recent[0]->timestamp, 1551963909);
  EXPECT_EQ(recent[0]->text, "HELLO");
  EXPECT_EQ(recent[1]->id, 1);
  EXPECT_NE(text.find("Message content:-\r\nWORLD\r\n"), std::string::npos);
}

TEST_F(Processor, DuplicateInTheSameSecondIsDropped) {
  processor.processMessage(1000, makeMessage("HELLO"));
  // Same text and same second as the previous message: it is dropped without using an id, so the
  // next accepted message still gets id 1.
  processor.processMessage(1000, makeMessage("HELLO"));
  // The same text is accepted again once the second changes.
  processor.processMessage(1001, makeMessage("HELLO"));
  EXPECT_EQ(printedIds(finish()), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(processor.recentMessages()[1]->timestamp, 1001);
}

TEST_F(Processor, NoUplinkDropsUplinksOnly) {
  processor.setNoUplink(true);
  // With the filter on, the test expects these to be dropped: a letter block id, a lowercase mode,
  // a mode byte above 'Z' (both '[' and 0xC1), and an ETX delimiter with no text. A digit block id
  // with mode '2' and a message with delimiter 0 are kept.
  processor.processMessage(1000, makeMessage("letter block id", 'A'));
  processor.processMessage(1000, makeMessage("lowercase mode", '5', 'a'));
  processor.processMessage(1000, makeMessage("mode above Z", '5', '['));
  processor.processMessage(1000, makeMessage("byte above 0x7F", '5', static_cast<char>(0xC1)));
  Message noText = makeMessage("");
  noText.textDelimiter = Message::kEtx;
  processor.processMessage(1000, noText);
  processor.processMessage(1000, makeMessage("downlink"));
  Message network = makeMessage("network");
  network.textDelimiter = 0;
  processor.processMessage(1000, network);
  finish();
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]->text, "downlink");
  EXPECT_EQ(recent[1]->text, "network");
}

TEST_F(Processor, UplinksPassWithoutTheFilter) {
  // The same two uplink forms are accepted when setNoUplink() was never called, so the filter is
  // off by default.
  processor.processMessage(1000, makeMessage("letter block id", 'A'));
  Message noText = makeMessage("");
  noText.textDelimiter = Message::kEtx;
  processor.processMessage(1000, noText);
  finish();
  EXPECT_EQ(processor.recentMessages().size(), 2u);
}

TEST_F(Processor, NoSqDropsExactlySq) {
  processor.setNoSq(true);
  Message sq = makeMessage("squitter");
  sq.label = "SQ";
  // The label comparison is case-sensitive: "Sq" survives setNoSq(true).
  Message mixed = makeMessage("mixed case");
  mixed.label = "Sq";
  processor.processMessage(1000, sq);
  processor.processMessage(1000, mixed);
  finish();
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->label, "Sq");
}

TEST_F(Processor, NoEmptyDropsEmptyTextOnly) {
  processor.setNoEmpty(true);
  processor.processMessage(1000, makeMessage(""));
  // A single space counts as text, so only the message with no text at all is dropped.
  processor.processMessage(1000, makeMessage(" "));
  finish();
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->text, " ");
}

TEST_F(Processor, RecentListKeepsTheLastHundred) {
  // Ids 0 to 100 make 101 messages; the oldest, id 0, is pushed out, which leaves ids 1 to 100,
  // oldest first.
  for (int i = 0; i <= 100; ++i) processor.processMessage(1000, makeMessage("M" + std::to_string(i)));
  finish();
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 100u);
  EXPECT_EQ(recent.front()->id, 1);
  EXPECT_EQ(recent.back()->id, 100);
}

TEST_F(Processor, GetRecentMessagesSelectsByTimestampThenId) {
  processor.processMessage(1000, makeMessage("A"));  // id 0
  processor.processMessage(1000, makeMessage("B"));  // id 1
  processor.processMessage(1005, makeMessage("C"));  // id 2
  processor.processMessage(1005, makeMessage("D"));  // id 3
  finish();

  // Timestamp 0 with id 0 is older than every message, so all four come back newest first, and
  // index is each entry's position in that newest-first walk.
  const auto all = processor.getRecentMessages(0, 0);
  ASSERT_EQ(all.size(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].index, i);
    EXPECT_EQ(all[i].message->id, static_cast<int32_t>(3 - i));  // newest first
  }

  // Nothing is newer than the newest message itself.
  EXPECT_TRUE(processor.getRecentMessages(1005, 3).empty());

  // C and D are in a later second than (1000, 1) and come back newest first; A and B are not
  // newer.
  const auto afterB = processor.getRecentMessages(1000, 1);
  ASSERT_EQ(afterB.size(), 2u);
  EXPECT_EQ(afterB[0].message->id, 3);
  EXPECT_EQ(afterB[1].message->id, 2);

  // Same second as C and D, with an id between them: only D.
  const auto afterC = processor.getRecentMessages(1005, 2);
  ASSERT_EQ(afterC.size(), 1u);
  // D keeps index 0 because it is the first entry walked.
  EXPECT_EQ(afterC[0].index, 0u);
  EXPECT_EQ(afterC[0].message->id, 3);
}

TEST_F(Processor, GetRecentMessagesKeepsIndexGaps) {
  processor.processMessage(1005, makeMessage("id 0"));
  processor.processMessage(1005, makeMessage("id 1"));
  processor.processMessage(1007, makeMessage("id 2"));
  finish();
  // Entries walked newest first: id 2 (index 0), id 1 (1), id 0 (2).
  const auto selected = processor.getRecentMessages(1005, 0);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].index, 0u);
  EXPECT_EQ(selected[1].index, 1u);
  EXPECT_EQ(selected[1].message->id, 1);
}

TEST_F(Processor, LaggingClockReadingDoesNotGoBackInTime) {
  processor.processMessage(1001, makeMessage("A"));
  // Called after A with a reading one second behind, B is expected to be stamped 1001 rather than
  // 1000.
  processor.processMessage(1000, makeMessage("B"));  // read its clock before A's caller
  processor.processMessage(900, makeMessage("C"));   // a clock step back is kept
  finish();
  const auto recent = processor.recentMessages();
  // The test expects the one-second lag to be raised to 1001, while the 100-second step back is
  // stored as 900.
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[1]->timestamp, 1001);
  EXPECT_EQ(recent[2]->timestamp, 900);
  // A poller that saw A still finds B.
  const auto afterA = processor.getRecentMessages(1001, 0);
  ASSERT_EQ(afterA.size(), 1u);  // C is older by the clock
  // B carries (1001, id 1), which is newer than A's (1001, id 0); C at 900 is not newer.
  EXPECT_EQ(afterA[0].message->text, "B");
}

TEST_F(Processor, OwnReceptionsGetStationAndChannelNetworkMessagesKeepTheirStation) {
  // Channels are numbered by position in this list: 131725000 is the second entry, so the own
  // reception gets channel 1, and a frequency not in the list gets -1.
  processor.setStation("KX-HOME", {131550000, 131725000});
  Message own = makeMessage("OWN");
  own.freq = 131725000;
  Message unknownChannel = makeMessage("ELSEWHERE");
  unknownChannel.freq = 130025000;
  Message relayed = makeMessage("RELAYED");
  // Source 1 marks a relayed message. The test expects its station id and channel to be kept,
  // while relayedBare, which sets neither, gets this station and channel -1.
  relayed.source = 1;
  relayed.stationId = "KX-FAR";
  relayed.channel = 4;
  Message relayedBare = makeMessage("SBS");
  relayedBare.source = 1;
  for (const Message* m : {&own, &unknownChannel, &relayed, &relayedBare}) processor.processMessage(1000, *m);
  finish();
  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), 4u);
  EXPECT_EQ(recent[0]->stationId + "/" + std::to_string(recent[0]->channel), "KX-HOME/1");
  EXPECT_EQ(recent[1]->stationId + "/" + std::to_string(recent[1]->channel), "KX-HOME/-1");
  EXPECT_EQ(recent[2]->stationId + "/" + std::to_string(recent[2]->channel), "KX-FAR/4");
  EXPECT_EQ(recent[3]->stationId + "/" + std::to_string(recent[3]->channel), "KX-HOME/-1");
}

TEST_F(Processor, NoConsoleStillFillsTheRecentList) {
  processor.setConsoleEnabled(false);
  processor.processMessage(1000, makeMessage("quiet"));
  // With the console disabled nothing is written, yet the message still reaches the recent list.
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(processor.recentMessages().size(), 1u);
}

TEST_F(Processor, LogFlagsAreKept) {
  processor.setLogPath("logs/air");
  processor.setLogEnabled(true);
  processor.processMessage(1000, makeMessage("logged"));
  finish();
  EXPECT_TRUE(processor.logEnabled());
  EXPECT_EQ(processor.logPath(), "logs/air");
  // Turning the log on does not replace console output: the one message is still printed.
  EXPECT_EQ(printedIds(console.str()).size(), 1u);
}

TEST(MessageProcessorText, ConsoleTextUsesTheDictionaries) {
  // Both dictionaries are read from comma-separated lines: a label line holds the label and its
  // description, an aircraft line the registration, carrier, type and cn, as the expected console
  // lines show.
  std::istringstream in("H1,Message to/from terminal\n");
  std::ostringstream errors;
  AcarsLabelDict labels;
  labels.loadStream(in, errors);
  AcarsAircraftSecondaryDict secondary;
  std::istringstream aircraft("G-EUPJ,BAW,Airbus A319-131,1361\n");
  secondary.loadStream(aircraft, errors);
  std::ostringstream console;
  {
    MessageProcessor processor(&labels);
    processor.setAircraftDictionaries(nullptr, &secondary, nullptr);
    processor.setConsoleStream(&console);
    processor.processMessage(1000, makeMessage("HELLO"));
  }  // destruction outputs what is queued
  // The bracketed description and the type, carrier and cn line come from these dictionaries;
  // G-EUPJ is the registration makeMessage() uses.
  EXPECT_NE(console.str().find("Label: H1 (Message to/from terminal) Block ID: 5\r\n"), std::string::npos);
  EXPECT_NE(console.str().find("Type: Airbus A319-131, carrier: BAW, cn: 1361\r\n"), std::string::npos);
}

// Several delivering threads at once: every message gets its own id, and
// the ids reach the worker (console and recent list) in increasing order.
TEST_F(Processor, IdsReachTheOutputInOrderUnderConcurrentDelivery) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Timestamps run from 1000 to 1007, fifty messages per second per thread, and every text
        // is distinct, so no message is dropped as a duplicate.
        const auto now = static_cast<uint32_t>(1000 + i / 50);
        processor.processMessage(now, makeMessage("T" + std::to_string(t) + "#" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<uint32_t> ids = printedIds(finish());
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // The test requires the printed ids to be exactly 0 to 1599, in order, although four threads
  // deliver at once.
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);

  const auto recent = processor.recentMessages();
  ASSERT_EQ(recent.size(), MessageProcessor::kRecentLimit);
  // The recent list must hold the last kRecentLimit messages, with consecutive ids.
  for (std::size_t i = 1; i < recent.size(); ++i) EXPECT_EQ(recent[i - 1]->id + 1, recent[i]->id);
}

namespace {

// Console buffer that can hold the writer at its gate, or throw for one text.
class GatedBuffer : public std::stringbuf {
 public:
  // Makes every later xsputn() block until open() is called.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns once some write has entered xsputn(); waiting_ is never cleared, so after the first
  // write this returns at once.
  void waitForWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  // A later write whose chunk contains the marker throws before any of it is stored.
  void throwOn(const std::string& marker) { marker_ = marker; }

 protected:
  // Every write through the stream passes here. It announces itself to waitForWriter(), waits
  // while the gate is closed, and then releases the lock before the throw check and the actual
  // store.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    if (!marker_.empty() && std::string(s, static_cast<std::size_t>(n)).find(marker_) != std::string::npos) {
      throw std::runtime_error("console broke");
    }
    return std::stringbuf::xsputn(s, n);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Open by default, so writes pass until close() is called.
  bool open_ = true;
  bool waiting_ = false;
  std::string marker_;
};

}  // namespace

// A console whose reader stalls holds up only the console: the recent list
// (the web page) and the rest of the output stage go on, and what was held
// back is written once the reader is back.
TEST(MessageProcessorWorker, StalledConsoleHoldsUpNothingElse) {
  GatedBuffer buffer;
  std::ostream console(&buffer);
  MessageProcessor processor(nullptr);
  processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
  processor.setConsoleStream(&console);

  // Closing the gate first makes the worker's first console write block.
  buffer.close();
  processor.processMessage(1000, makeMessage("first"));
  buffer.waitForWriter();  // the console writer sits in the first write
  // These 30 messages arrive while the console writer is stuck.
  for (int i = 0; i < 30; ++i) processor.processMessage(1000, makeMessage("queued " + std::to_string(i)));
  // All 31 messages reach the recent list even though the console is held.
  EXPECT_TRUE(waitFor([&processor] { return processor.recentMessages().size() == 31; }));
  // The test expects vrsDb() to have nothing queued while the console is held.
  EXPECT_EQ(processor.vrsDb().queued(), 0u);

  // Reopening before stop() lets the held writes finish, so stop() can return and the text holds
  // both the first and the last message.
  buffer.open();
  processor.stop();
  const std::string text = buffer.str();
  EXPECT_NE(text.find("Message content:-\r\nfirst\r\n"), std::string::npos);
  EXPECT_NE(text.find("Message content:-\r\nqueued 29\r\n"), std::string::npos);
}

TEST(MessageProcessorWorker, ExceptionWhileWritingOneMessageDoesNotStopTheWorker) {
  GatedBuffer buffer;
  buffer.throwOn("BROKEN");
  std::ostream console(&buffer);
  console.exceptions(std::ios::badbit);  // let the buffer's exception through
  std::ostringstream log;
  // The log goes to a string so the test can find the ConsoleWriter error; it is reset only after
  // the processor is destroyed, so the stream outlives every write to it.
  setLogStream(&log);
  setLogConsole(true);
  {
    MessageProcessor processor(nullptr);
    processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
    processor.setConsoleStream(&console);
    processor.processMessage(1000, makeMessage("before"));
    processor.processMessage(1000, makeMessage("BROKEN"));
    processor.processMessage(1000, makeMessage("after"));
    // All three messages reach the recent list; the failing console write does not keep BROKEN out
    // of it.
    ASSERT_TRUE(waitFor([&processor] { return processor.recentMessages().size() == 3; }));
  }
  setLogStream(nullptr);
  setLogConsole(false);
  EXPECT_NE(buffer.str().find("Message content:-\r\nbefore\r\n"), std::string::npos);
  // The chunk holding BROKEN threw before it was stored, so that text never reaches the buffer.
  EXPECT_EQ(buffer.str().find("BROKEN"), std::string::npos);
  EXPECT_NE(buffer.str().find("Message content:-\r\nafter\r\n"), std::string::npos);
  EXPECT_NE(log.str().find("ERROR    ConsoleWriter: write failed: console broke"), std::string::npos) << log.str();
}

TEST_F(Processor, AcceptedMessagesReachTheAircraftCacheAndTheInformationLookup) {
  boost::asio::io_context io;
  auto aircraft = std::make_shared<AircraftCache>(io);
  auto info = std::make_shared<AircraftInfoCache>();
  info->start();
  processor.setAircraftCache(aircraft);
  processor.setAircraftInfoCache(info);
  Message m = makeMessage("hello");
  // Direction 1 and flight id BA0012 are what the information lookup is expected to turn into
  // icao_flightid BAW12.
  m.direction = 1;
  m.flightid = "BA0012";
  processor.processMessage(1000, m);
  finish();
  EXPECT_EQ(aircraft->aircraftCount(), 1u);
  JsonValue stored;
  aircraft->getAircraftMessages("G-EUPJ", 0, stored);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["text"], "hello");
  EXPECT_EQ(stored[0]["id"], 0);  // numbered before it is stored
  AircraftInfo record;
  // The record may not be there yet when finish() returns, so the test polls for it.
  ASSERT_TRUE(waitUntil([&] { return info->getInfo("G-EUPJ", record); }));
  EXPECT_EQ(record.icao_flightid, "BAW12");
  info->stop();
  processor.setAircraftCache(nullptr);  // its timer must go before `io`
}

// A full queue in front of the output stage drops new messages, counts them
// and logs the start and the end of the episode once; sources that can wait
// are told to.
TEST(MessageProcessorQueue, FullQueueDropsCountsAndLogsEachEpisodeOnce) {
  std::ostringstream log;
  setLogStream(&log);
  setLogConsole(true);
  std::ostringstream console;
  {
    MessageProcessor processor(nullptr);
    processor.setAircraftDictionaries(nullptr, nullptr, nullptr);
    processor.setConsoleStream(&console);
    // There is room by default.
    EXPECT_TRUE(processor.acceptsMore());
    processor.setOutputQueueLimit(0);  // no room at all
    EXPECT_FALSE(processor.acceptsMore());
    // Each of the three messages is refused and counted; the log checks below confirm that the
    // warning is written once for the whole episode.
    for (int i = 0; i < 3; ++i) processor.processMessage(1000, makeMessage("lost " + std::to_string(i)));
    EXPECT_EQ(processor.droppedAtFullQueue(), 3u);
    // Restoring the limit ends the episode; the next processMessage() logs how many messages were
    // dropped.
    processor.setOutputQueueLimit(MessageProcessor::kOutputQueueLimit);
    processor.processMessage(1000, makeMessage("kept"));
    processor.stop();
  }
  setLogStream(nullptr);
  setLogConsole(false);
  const std::string text = log.str();
  EXPECT_NE(text.find("WARNING  MessageProcessor::processMessage(): output queue full (0 messages), new messages are "
                      "dropped\n"),
            std::string::npos)
      << text;
  // A second occurrence of the phrase after the first would mean the full-queue warning was
  // repeated.
  EXPECT_EQ(text.find("output queue full", text.find("output queue full") + 1), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING  MessageProcessor::processMessage(): output queue has room again, 3 messages dropped "
                      "while it was full\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(console.str().find("lost"), std::string::npos);
  EXPECT_NE(console.str().find("RX_ID: 0,"), std::string::npos) << "the numbering skips no id for a dropped message";
  EXPECT_NE(console.str().find("Message content:-\r\nkept\r\n"), std::string::npos);
}
