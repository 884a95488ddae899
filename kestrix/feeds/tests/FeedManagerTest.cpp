// The feed manager: factories, start-up with a failing feed, broadcast and
// stop, on real loopback sockets.
#include "FeedManager.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "FeedFactory.h"
#include "FeedTestSupport.h"
#include "TcpInputServerFeed.h"
#include "TcpOutputServerFeed.h"
#include "WaitUntil.h"

using namespace feedtest;

namespace {

// A value that does not parse records a test failure carrying the parser's error text.
FeedSpec spec(const std::string& option, const std::string& value) {
  std::string error;
  auto parsed = parseFeedValue(option, value, error);
  EXPECT_TRUE(parsed) << error;
  return *parsed;
}

// Returns null when no feed has that name or the named feed is not a Feed.
template <class Feed, class Base>
std::shared_ptr<Feed> findFeed(const std::set<std::shared_ptr<Base>>& feeds, const std::string& name) {
  for (const auto& feed : feeds) {
    if (feed->name() == name) return std::dynamic_pointer_cast<Feed>(feed);
  }
  return nullptr;
}

}  // namespace

// Each factory refuses a spec of the other direction with a runtime_error whose message names the
// spec's direction.
TEST(FeedFactory, WrongDirectionIsRefused) {
  boost::asio::io_context io;
  FeedManager manager(io, nullptr);
  try {
    createInputFeed(spec("outServer", "sbs:1"), manager);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "attempt to create output feed");
  }
  try {
    createOutputFeed(spec("inServer", "sbs:1"), manager);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "attempt to create input feed");
  }
}

TEST(FeedManagerTest, StartsWhatItCanBroadcastsToStartedOutputsAndStopsEverything) {
  LogCapture log;
  RecordingSink sink;
  IoThread io;
  boost::asio::io_context other;
  // An acceptor on a separate io_context holds a port, so feeds asked to use it fail to bind.
  boost::asio::ip::tcp::acceptor taken(other, {boost::asio::ip::tcp::v4(), 0});
  const std::string busy = std::to_string(taken.local_endpoint().port());

  auto manager = std::make_unique<FeedManager>(io.io, &sink);
  io.run([&] {
    manager->addFeed(spec("outServer", "sbs:0"));
    manager->addFeed(spec("outServer", "esbs:0"));
    // Two of the five feeds use the busy port; the counts below still include them after they fail
    // to start.
    manager->addFeed(spec("outServer", "pp:" + busy));
    manager->addFeed(spec("inServer", "kx2:" + busy));
    manager->addFeed(spec("inServerId", "sbs:0:north"));
    manager->startAll();
  });
  EXPECT_EQ(manager->inputCount(), 2u);
  EXPECT_EQ(manager->outputCount(), 3u);
  // The output feed's error names the failing step ("bind:"); the input feed's error does not.
  EXPECT_TRUE(log.waitFor("ERROR    outServer(PP:" + busy + ") unable to start bind: Address already in use"));
  EXPECT_TRUE(log.waitFor("ERROR    inServer(KX2:" + busy + ") unable to start Address already in use"));
  EXPECT_TRUE(log.waitFor("INFO     outServer(SBS:0) started"));

  auto sbs = findFeed<TcpOutputServerFeed>(manager->outputs(), "outServer(SBS:0)");
  auto esbs = findFeed<TcpOutputServerFeed>(manager->outputs(), "outServer(:0)");
  auto named = findFeed<TcpInputServerFeed>(manager->inputs(), "inServerId(SBS:0:north)");
  ASSERT_TRUE(sbs && esbs && named);
  TestClient sbsClient(io.run([&] { return sbs->localPort(); }));
  TestClient esbsClient(io.run([&] { return esbs->localPort(); }));
  // Both accepts must happen first, since an output server skips delivery while it has no
  // sessions.
  ASSERT_TRUE(waitUntil([&] { return io.run([&] { return sbs->sessionCount() + esbs->sessionCount(); }) >= 2; }));

  const Message m = message(1);
  manager->broadcast(m);
  EXPECT_EQ(sbsClient.read(formatSbsLine(m).size()), formatSbsLine(m));
  EXPECT_EQ(esbsClient.read(formatKx2Line(m).size()), formatKx2Line(m));  // esbs goes out as kx2

  // Input feeds hand their messages to the processor given to the manager.
  TestClient sender(io.run([&] { return named->localPort(); }));
  // The "north" id given to inServerId must come back as the sourceId of what it receives.
  sender.send(formatSbsLine(message(2)));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_EQ(sink.received()[0].message.sourceId, "north");

  // stopAll empties both sets, and the output clients see their connections close.
  io.run([&] { manager->stopAll(); });
  EXPECT_EQ(manager->inputCount() + manager->outputCount(), 0u);
  EXPECT_TRUE(sbsClient.waitForClose());
  EXPECT_TRUE(log.waitFor("INFO     outServer(SBS:0) stopped"));
  EXPECT_TRUE(log.waitFor("INFO     inServerId(SBS:0:north) terminated"));
  manager->broadcast(message(3));  // nothing left to send to
  // Feeds belong to the I/O thread, so the manager is destroyed there.
  io.run([&] { manager.reset(); });
}

TEST(FeedManagerTest, BroadcastFromSeveralThreadsWhileClientsComeAndGo) {
  LogCapture log;
  IoThread io;
  auto manager = std::make_unique<FeedManager>(io.io, nullptr);
  io.run([&] {
    manager->addFeed(spec("outServer", "kx2:0"));
    manager->startAll();
  });
  // The manager has this one output feed, so begin() is that feed.
  auto feed = std::dynamic_pointer_cast<TcpOutputServerFeed>(*manager->outputs().begin());
  const uint16_t port = io.run([&] { return feed->localPort(); });
  TestClient steady(port);
  ASSERT_TRUE(waitUntil([&] { return io.run([&] { return feed->sessionCount(); }) >= 1; }));

  constexpr int kThreads = 3;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // Three threads broadcast 2000 distinct messages each while the I/O thread is writing.
    producers.emplace_back([&manager, t] {
      for (int i = 0; i < kEach; ++i) manager->broadcast(message(t * kEach + i));
    });
  }
  // Meanwhile other clients arrive and leave.
  for (int i = 0; i < 20; ++i) {
    // Each passing client connects and is gone about a millisecond later, changing the session set
    // mid-broadcast.
    TestClient passing(port);
    std::this_thread::sleep_for(1ms);
  }
  for (auto& producer : producers) producer.join();

  const std::string one = formatKx2Line(message(0));
  std::string got;
  // Polls with 20 ms reads, up to 1000 times, until the two NULs of every record have arrived: 2 ×
  // 3 × 2000 = 12000.
  for (int i = 0; i < 1000; ++i) {
    got = steady.read(kThreads * kEach * (one.size() + 4), 20ms);
    if (std::count(got.begin(), got.end(), '\0') == 2 * kThreads * kEach) break;
  }
  // Every record whole: kThreads × kEach NUL pairs, each after a CR LF.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\0'), 2 * kThreads * kEach);
  std::size_t records = 0;
  // Counts CR LF NUL NUL separators, resuming 4 bytes past each match. A count of 6000 means no
  // record was cut or mixed with another.
  for (std::size_t at = got.find(std::string("\r\n\0\0", 4)); at != std::string::npos;
       at = got.find(std::string("\r\n\0\0", 4), at + 4)) {
    ++records;
  }
  EXPECT_EQ(records, static_cast<std::size_t>(kThreads * kEach));
  io.run([&] { manager.reset(); });
}
