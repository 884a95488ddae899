// inConnect and outConnect on real loopback sockets; reconnect waits are
// shortened to milliseconds (the logged numbers stay seconds).
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "FeedTestSupport.h"
#include "RecordFormats.h"
#include "RefusingPort.h"
#include "ScriptedLookup.h"
#include "TcpInputClientFeed.h"
#include "TcpOutputClientFeed.h"
#include "WaitUntil.h"

using namespace feedtest;

namespace {

// One millisecond per logged second turns a 10 second wait into 10 ms, while the log still reports
// seconds.
FeedTimings fastTimings() {
  FeedTimings t;
  t.reconnectUnit = std::chrono::milliseconds(1);
  t.resolveTimeout = std::chrono::seconds(5);  // lookups run on threads of their own: room for a loaded machine
  t.connectTimeout = std::chrono::milliseconds(200);
  return t;
}

// Members are destroyed in reverse order, so the IoThread is joined before the sink and log
// capture its handlers write to are destroyed.
class TcpClientFeeds : public ::testing::Test {
 protected:
  std::shared_ptr<TcpInputClientFeed> makeInput(const std::string& host, uint16_t port, FeedFormat format,
                                                FeedTimings timings = fastTimings()) {
    // Only KX2 and SBS are used here; the name must match the one the log lines are checked
    // against.
    const std::string tag = format == FeedFormat::Kx2 ? "KX2" : "SBS";
    auto feed = std::make_shared<TcpInputClientFeed>(
        io.io, "inConnect(" + tag + ":" + host + ":" + std::to_string(port) + ")", format, host, port);
    feed->setTimings(timings);
    feed->setProcessor(&sink);
    // A fixed 19 adds +9 jitter every time, so the waits go 10, 29, 67 and so on, and log lines
    // can be matched exactly.
    feed->connector().setRandom([] { return 19u; });  // always the top of the jitter band
    return feed;
  }
  std::shared_ptr<TcpOutputClientFeed> makeOutput(uint16_t port, FeedTimings timings = fastTimings()) {
    auto feed = std::make_shared<TcpOutputClientFeed>(
        io.io, "outConnect(SBS:127.0.0.1:" + std::to_string(port) + ")", FeedFormat::Sbs, "127.0.0.1", port);
    feed->setTimings(timings);
    feed->connector().setRandom([] { return 19u; });
    return feed;
  }

  LogCapture log;
  RecordingSink sink;
  IoThread io;
};

}  // namespace

// A refusing port makes every attempt of both the input and the output feed fail, so both
// schedules can be checked step by step.
TEST_F(TcpClientFeeds, RefusedConnectionsAreRetriedOnTheGrowingSchedule) {
  const RefusingPort refusing;
  const uint16_t port = refusing.port();
  const std::string p = std::to_string(port);
  auto input = makeInput("127.0.0.1", port, FeedFormat::Sbs);
  auto output = makeOutput(port);
  // Feeds are started and stopped through io.run so those calls happen on the I/O thread; every
  // output test sets started before start.
  io.run([&] {
    input->start();
    output->setStarted(true);
    output->start();
  });
  // 10, then 10 + 19 = 29, then 2·29 + 9 = 67, ...
  ASSERT_TRUE(log.waitFor("inConnect(SBS:127.0.0.1:" + p + ") reconnect in 67 seconds"));
  ASSERT_TRUE(log.waitFor("outConnect(SBS:127.0.0.1:" + p + ") reconnect in 67 seconds"));
  io.run([&] {
    input->stop();
    output->stop();
  });
  const std::string text = log.text();
  for (const std::string& line : {
           "INFO     inConnect(SBS:127.0.0.1:" + p + ") connecting\n",
           "ERROR    inConnect(SBS:127.0.0.1:" + p + ") connect 127.0.0.1 " + p + " error Connection refused\n",
           "INFO     inConnect(SBS:127.0.0.1:" + p + ") reconnect in 10 seconds\n",
           "INFO     inConnect(SBS:127.0.0.1:" + p + ") reconnect in 29 seconds\n",
           "INFO     outConnect(SBS:127.0.0.1:" + p + ") connecting127.0.0.1:" + p + "\n",
           "ERROR    outConnect(SBS:127.0.0.1:" + p + ") connect host 127.0.0.1 port " + p +
               " errorConnection refused\n",
           "INFO     outConnect(SBS:127.0.0.1:" + p + ") reconnect in 10 seconds\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Nothing but the schedule: each step once.
  EXPECT_EQ(log.count("inConnect(SBS:127.0.0.1:" + p + ") reconnect in 29 seconds"), 1u);
}

TEST_F(TcpClientFeeds, InputPeerRestartIsReconnectedAndTheDelayStartsAgainAtTen) {
  auto server = std::make_unique<TestServer>();
  const uint16_t port = server->port();
  const std::string name = "inConnect(KX2:127.0.0.1:" + std::to_string(port) + ")";
  auto feed = makeInput("127.0.0.1", port, FeedFormat::Kx2);
  io.run([&] { feed->start(); });
  auto peer = server->accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(log.waitFor("INFO     " + name + " connected"));
  peer->send(formatKx2Line(message(1)));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_EQ(sink.received()[0].message.sourceId, name);  // an unnamed input: the feed's name

  // The peer goes away and comes back on the same port.
  peer.reset();
  server.reset();
  ASSERT_TRUE(log.waitFor("INFO     " + name + " disconnected"));
  ASSERT_TRUE(log.waitFor("INFO     " + name + " reconnect in 10 seconds"));
  // The acceptor is opened with address reuse, so it can bind the port that was just released.
  server = std::make_unique<TestServer>(port);
  peer = server->accept();
  ASSERT_TRUE(peer);
  peer->send(formatKx2Line(message(2)));
  ASSERT_TRUE(sink.waitForCount(2));
  EXPECT_EQ(sink.received()[1].message.addr, "N2");
  EXPECT_EQ(log.count(name + " connected"), 2u);

  // After a success the schedule starts at 10 again.
  peer.reset();
  server.reset();
  // A second wait of 10 seconds rather than 29 shows that the successful connection reset the
  // schedule.
  waitUntil([&] { return log.count(name + " reconnect in 10 seconds") >= 2; });
  EXPECT_EQ(log.count(name + " reconnect in 10 seconds"), 2u);
  io.run([&] { feed->stop(); });
}

TEST_F(TcpClientFeeds, OutputSendsOnlyWhileConnectedAndReconnectsAfterALostPeer) {
  auto server = std::make_unique<TestServer>();
  const uint16_t port = server->port();
  const std::string name = "outConnect(SBS:127.0.0.1:" + std::to_string(port) + ")";
  auto feed = makeOutput(port);
  io.run([&] {
    feed->setStarted(true);
    feed->start();
  });
  const Message early = message(0);
  feed->send(early);  // most likely before the connection: dropped, never sent later
  auto peer = server->accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(log.waitFor("INFO     " + name + " connected"));
  // The log line can come before the feed's state changes, so connected() is polled on the I/O
  // thread before the send that must arrive.
  ASSERT_TRUE(waitUntil([&] { return io.run([&] { return feed->connected(); }); }));
  const Message first = message(1);
  feed->send(first);
  const std::string firstLine = formatSbsLine(first);
  // Reading up to two lines covers the case where the early message was sent after all; either way
  // the result must be whole lines.
  const std::string got = peer->read(firstLine.size() * 2, std::chrono::milliseconds(300));
  EXPECT_TRUE(got == firstLine || got == formatSbsLine(early) + firstLine) << got;
  EXPECT_EQ(got.size() % firstLine.size(), 0u);

  // The peer goes away: the next writes fail, the session closes, and the
  // feed connects again once the peer is back.
  peer.reset();
  server.reset();
  // A closed peer is noticed when a write fails, so a message is sent on each poll until the
  // disconnect is logged.
  waitUntil([&] {
    feed->send(message(2));
    return log.count(name + " disconnected") > 0;
  });
  ASSERT_TRUE(log.waitFor("INFO     " + name + " disconnected"));
  ASSERT_TRUE(log.waitFor("INFO     " + name + " reconnect in 10 seconds"));
  server = std::make_unique<TestServer>(port);
  peer = server->accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(waitUntil([&] { return log.count(name + " connected") >= 2; }));
  const Message later = message(3);
  feed->send(later);
  EXPECT_EQ(peer->read(formatSbsLine(later).size()), formatSbsLine(later));
  io.run([&] { feed->stop(); });
  // Stopping the feed closes its socket, which the peer reads as end of stream.
  EXPECT_TRUE(peer->waitForClose());
}

TEST_F(TcpClientFeeds, ResolutionFailureAndTimeoutBothLeadToAnotherAttempt) {
  TestServer server;
  const uint16_t port = server.port();
  FeedTimings timings = fastTimings();
  timings.resolveTimeout = std::chrono::milliseconds(200);  // the silent lookup's end
  auto feed = makeInput("slowhost", port, FeedFormat::Sbs, timings);
  const std::string name = "inConnect(SBS:slowhost:" + std::to_string(port) + ")";
  // Three lookups in turn: host not found, no answer, then the loopback address. Each failure
  // schedules the next wait, first 10 and then 29 seconds.
  const ScriptedLookup lookup({ScriptedLookup::failure(boost::asio::error::host_not_found), ScriptedLookup::silence(),
                               ScriptedLookup::addresses({"127.0.0.1"})});
  feed->connector().setLookup(lookup.function());
  io.run([&] { feed->start(); });
  auto peer = server.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(log.waitFor("INFO     " + name + " connected"));
  const std::string text = log.text();
  const auto at = [&](const std::string& line) { return text.find(line); };
  const auto notFound = at("ERROR    " + name + " unable to resolve host slowhost Host not found (authoritative)\n");
  const auto firstWait = at("INFO     " + name + " reconnect in 10 seconds\n");
  const auto timeout = at("ERROR    " + name + " resolving host slowhost timeout\n");
  const auto secondWait = at("INFO     " + name + " reconnect in 29 seconds\n");
  ASSERT_NE(notFound, std::string::npos) << text;
  ASSERT_NE(timeout, std::string::npos) << text;
  // Each failure is logged before its wait, and the timeout comes only after the first wait, so
  // the attempts ran one after another.
  EXPECT_LT(notFound, firstWait);
  EXPECT_LT(firstWait, timeout);
  EXPECT_LT(timeout, secondWait);
  EXPECT_NE(secondWait, std::string::npos);
  io.run([&] { feed->stop(); });
}

TEST_F(TcpClientFeeds, ConnectTimeoutClosesTheAbandonedAttempt) {
  // A listener whose accept queue is full: further connection attempts hang.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address has port 0, so bind picks a free port, which getsockname reads back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t port = ntohs(address.sin_port);
  // The filler connection takes the one slot in the queue.
  TestClient filler(port);

  FeedTimings timings = fastTimings();
  // The 30 ms timeout ends the hanging attempt quickly. With one second per logged second, the 10
  // second wait leaves time to count descriptors before the next attempt.
  timings.connectTimeout = std::chrono::milliseconds(30);
  timings.reconnectUnit = std::chrono::seconds(1);  // the next attempt is far away
  auto feed = makeOutput(port, timings);
  const std::string name = "outConnect(SBS:127.0.0.1:" + std::to_string(port) + ")";
  // Counted before start, so a socket left open by the timed-out attempt would show up as a
  // difference.
  const std::size_t descriptors = openDescriptors();
  io.run([&] {
    feed->setStarted(true);
    feed->start();
  });
  ASSERT_TRUE(log.waitFor("ERROR    " + name + " connect to 127.0.0.1:" + std::to_string(port) + "Success\n"));
  ASSERT_TRUE(log.waitFor("INFO     " + name + " reconnect in 10 seconds\n"));
  // While the feed waits, the timed-out attempt holds no socket.
  EXPECT_EQ(io.run([] { return openDescriptors(); }), descriptors);
  EXPECT_EQ(log.count(" connected"), 0u);
  io.run([&] { feed->stop(); });
  ::close(listener);
}

TEST_F(TcpClientFeeds, OutputTriesTheNextAddressWhenTheFirstRefuses) {
  TestServer server;  // 127.0.0.1 only
  const uint16_t port = server.port();
  // The same port on ::1, bound but not listening: it refuses.
  boost::asio::io_context holder;
  boost::asio::ip::tcp::socket refusing(holder, boost::asio::ip::tcp::v6());
  boost::system::error_code bindError;
  refusing.bind({boost::asio::ip::address_v6::loopback(), port}, bindError);
  ASSERT_FALSE(bindError) << "[::1]:" << port << " is taken: " << bindError.message();

  const ScriptedLookup lookup({ScriptedLookup::addresses({"::1", "127.0.0.1"})});
  auto feed = makeOutput(port);
  feed->connector().setLookup(lookup.function());
  const std::string name = "outConnect(SBS:127.0.0.1:" + std::to_string(port) + ")";
  io.run([&] {
    feed->setStarted(true);
    feed->start();
  });
  auto peer = server.accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(log.waitFor("INFO     " + name + " connected"));
  const std::string text = log.text();
  const auto first = text.find("INFO     " + name + " connecting[::1]:" + std::to_string(port) + "\n");
  const auto second = text.find("INFO     " + name + " connecting127.0.0.1:" + std::to_string(port) + "\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  // Both attempts are logged, the IPv6 one in brackets and first.
  EXPECT_LT(first, second);
  EXPECT_EQ(log.count(" error"), 0u) << text;  // a refusal with an address left is no failure
  EXPECT_EQ(log.count(" reconnect in"), 0u) << text;
  io.run([&] { feed->stop(); });
}
