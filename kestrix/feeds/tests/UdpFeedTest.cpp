// inServerUdp and outConnectUdp on real loopback sockets.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <atomic>
#include <deque>
#include <optional>

#include <poll.h>

#include "FeedTestSupport.h"
#include "RecordFormats.h"
#include "ScriptedLookup.h"
#include "UdpInputServerFeed.h"
#include "UdpOutputClientFeed.h"
#include "WaitUntil.h"

using namespace feedtest;
using boost::asio::ip::udp;
using namespace std::string_literals;

namespace {

// Sends from an ephemeral port on its own never-run io_context; send_to is synchronous. port()
// identifies this sender in the feed's log lines.
class DatagramSender {
 public:
  DatagramSender() : socket_(io_, udp::endpoint(udp::v4(), 0)) {}
  void send(uint16_t port, const std::string& bytes) {
    socket_.send_to(boost::asio::buffer(bytes), {boost::asio::ip::address_v4::loopback(), port});
  }
  uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  udp::socket socket_;
};

class UdpReceiver {
 public:
  UdpReceiver() : socket_(io_, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}
  uint16_t port() const { return socket_.local_endpoint().port(); }
  // One datagram, or "" after the timeout.
  std::string receive(std::chrono::milliseconds timeout = 10s) {
    // A poll result of 0 (timeout) or less (error) gives "".
    pollfd fd{socket_.native_handle(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return "";
    // 70000 bytes is more than any IPv4 UDP payload, so no datagram is cut; the buffer is then
    // shrunk to the size received.
    std::string buffer(70000, '\0');
    udp::endpoint from;
    buffer.resize(socket_.receive_from(boost::asio::buffer(buffer), from));
    return buffer;
  }

 private:
  boost::asio::io_context io_;
  udp::socket socket_;
};

class UdpFeeds : public ::testing::Test {
 protected:
  // timings.now reads clock, so the tests set the time the feeds see; it starts at 1000000.
  UdpFeeds() { timings.now = [this] { return clock.load(); }; }

  std::shared_ptr<UdpInputServerFeed> startInput() {
    auto feed = std::make_shared<UdpInputServerFeed>(io.io, "inServerUdp(SBS:0)", FeedFormat::Sbs, 0);
    feed->setTimings(timings);
    feed->setProcessor(&sink);
    io.run([&] { feed->start(); });
    return feed;
  }
  // The lookup must outlive the feed's questions.
  std::shared_ptr<UdpOutputClientFeed> makeOutput(FeedFormat format, uint16_t port,
                                                  const ScriptedLookup& lookup = ScriptedLookup()) {
    auto feed = std::make_shared<UdpOutputClientFeed>(io.io, "outConnectUdp(X:localhost:P)", format, "localhost",
                                                      port);
    feed->setTimings(timings);
    feed->setLookup(lookup.function());
    return feed;
  }
  void startOutput(const std::shared_ptr<UdpOutputClientFeed>& feed) {
    io.run([&] {
      feed->setStarted(true);
      feed->start();
    });
    // Returns only after ready() reports true.
    waitUntil([&] { return io.run([&] { return feed->ready(); }); });
  }

  std::atomic<uint32_t> clock{1000000};
  FeedTimings timings;
  LogCapture log;
  RecordingSink sink;
  IoThread io;
};

}  // namespace

TEST_F(UdpFeeds, EachSenderHasItsOwnFramer) {
  auto feed = startInput();
  const uint16_t port = io.run([&] { return feed->localPort(); });
  DatagramSender a;
  DatagramSender b;
  const std::string recordA = formatSbsLine(message(1));
  const std::string recordB = formatSbsLine(message(2));
  // Interleaved halves: a framer shared by both senders would mix them.
  a.send(port, recordA.substr(0, 20));
  b.send(port, recordB.substr(0, 25));
  a.send(port, recordA.substr(20));
  b.send(port, recordB.substr(25));
  ASSERT_TRUE(sink.waitForCount(2));
  const auto got = sink.received();
  EXPECT_EQ(got[0].message.addr, "N1");
  EXPECT_EQ(got[1].message.addr, "N2");
  EXPECT_EQ(got[0].message.sourceId, "inServerUdp(SBS:0)");
  // The clock was never advanced, so the record carries its start value.
  EXPECT_EQ(got[0].time, 1000000u);
  EXPECT_EQ(log.count(" accepted"), 2u);
  EXPECT_EQ(log.count("INFO     inServerUdp(SBS:0) connected"), 2u);
  EXPECT_TRUE(log.waitFor("INFO     inServerUdp(SBS:0) 127.0.0.1:" + std::to_string(a.port()) + " accepted"));
  io.run([&] { feed->stop(); });
  EXPECT_TRUE(log.waitFor("INFO     inServerUdp(SBS:0) stopped"));
}

TEST_F(UdpFeeds, SilentSenderIsForgottenAfter121SecondsWithItsPartialRecord) {
  auto feed = startInput();
  const uint16_t port = io.run([&] { return feed->localPort(); });
  DatagramSender a;
  const std::string record = formatSbsLine(message(1));
  a.send(port, record.substr(0, 30));
  waitUntil([&] { return io.run([&] { return feed->sessionCount(); }) > 0; });

  // A silence of 120 seconds keeps the session, while 121 seconds drops it together with its first
  // 30 bytes.
  io.run([&] { feed->removeIdleSessions(clock + 120); });
  EXPECT_EQ(io.run([&] { return feed->sessionCount(); }), 1u);
  io.run([&] { feed->removeIdleSessions(clock + 121); });
  EXPECT_EQ(io.run([&] { return feed->sessionCount(); }), 0u);

  // The rest of the record now starts a new session: on its own it is no record.
  a.send(port, record.substr(30));
  a.send(port, formatSbsLine(message(2)));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_EQ(sink.received()[0].message.addr, "N2");
  EXPECT_EQ(sink.received().size(), 1u);
  EXPECT_EQ(log.count(" accepted"), 2u);
  EXPECT_EQ(log.count(" message rejected: fewer than 10 fields"), 1u) << log.text();
  io.run([&] { feed->stop(); });
}

TEST_F(UdpFeeds, ReceiveErrorIsLoggedAndReceivingGoesOn) {
  // A 1 ms receiveRetry lets receiving resume quickly after the injected error.
  timings.receiveRetry = std::chrono::milliseconds(1);
  auto feed = startInput();
  const uint16_t port = io.run([&] { return feed->localPort(); });
  io.run([&] { feed->failPendingReceive(boost::asio::error::connection_refused); });
  EXPECT_TRUE(log.waitFor("ERROR    inServerUdp(SBS:0) receive error Connection refused"));
  DatagramSender a;
  a.send(port, formatSbsLine(message(3)));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_TRUE(io.run([&] { return feed->running(); }));
  io.run([&] { feed->stop(); });
}

TEST_F(UdpFeeds, OutputDatagramPerMessageInEachFormat) {
  UdpReceiver receiver;
  const Message m = message(5);
  struct Case {
    FeedFormat format;
    std::string expected;
  };
  // Esbs is expected to produce the same line as Kx2 for this message.
  const Case cases[] = {{FeedFormat::Sbs, formatSbsLine(m)},
                        {FeedFormat::Kx2, formatKx2Line(m)},
                        {FeedFormat::Pp, formatPpLine(m)},
                        {FeedFormat::Esbs, formatKx2Line(m)}};
  for (const auto& c : cases) {
    // Each format gets its own feed, which gives four "start sending" lines.
    auto feed = makeOutput(c.format, receiver.port());
    startOutput(feed);
    feed->send(m);
    EXPECT_EQ(receiver.receive(), c.expected);
    io.run([&] { feed->stop(); });
  }
  EXPECT_EQ(log.count("INFO     outConnectUdp(X:localhost:P) start sending"), 4u);
}

TEST_F(UdpFeeds, OutputResolvesAgainAfterAFailedOrTimedOutResolution) {
  // With a 1 ms retry unit the test still expects "try resolve in 15 seconds" to be logged.
  timings.udpRetryUnit = std::chrono::milliseconds(1);
  timings.udpResolveTimeout = std::chrono::milliseconds(200);  // the silent lookup's end
  UdpReceiver receiver;
  // The first lookup fails with host_not_found and the second never answers until
  // udpResolveTimeout ends it. The feed must still become ready afterwards.
  const ScriptedLookup lookup({ScriptedLookup::failure(boost::asio::error::host_not_found), ScriptedLookup::silence()});
  auto feed = makeOutput(FeedFormat::Sbs, receiver.port(), lookup);
  startOutput(feed);
  ASSERT_TRUE(io.run([&] { return feed->ready(); })) << log.text();
  const std::string text = log.text();
  const std::string name = "outConnectUdp(X:localhost:P)";
  // A missing line gives npos, which is larger than any position, so the EXPECT_LT checks fail for
  // it.
  const auto at = [&](const std::string& line) { return text.find(line); };
  const auto started = at("INFO     " + name + " started\n");
  const auto notFound = at("ERROR    " + name + " unable to resolve host localhost Host not found (authoritative)\n");
  const auto firstWait = at("INFO     " + name + " try resolve in 15 seconds\n");
  const auto timeout = at("ERROR    " + name + " resolve host localhost timeout\n");
  const auto sending = at("INFO     " + name + " start sending\n");
  ASSERT_NE(sending, std::string::npos) << text;
  EXPECT_LT(started, notFound);
  EXPECT_LT(notFound, firstWait);
  EXPECT_LT(firstWait, timeout);
  EXPECT_LT(timeout, sending);
  // There is one wait after the failure and one after the timeout.
  EXPECT_EQ(log.count(" try resolve in 15 seconds"), 2u);

  const Message m = message(1);
  feed->send(m);
  EXPECT_EQ(receiver.receive(), formatSbsLine(m));
  io.run([&] { feed->stop(); });
  EXPECT_TRUE(log.waitFor("INFO     " + name + " stopped"));
}

TEST_F(UdpFeeds, OutputSendErrorIsLoggedAndSendingResumesAfterTheRetry) {
  timings.udpRetryUnit = std::chrono::milliseconds(1);
  UdpReceiver receiver;
  auto feed = makeOutput(FeedFormat::Kx2, receiver.port());
  startOutput(feed);
  // Sending fails with EMSGSIZE. The feed then logs a resolve wait and starts sending a second
  // time.
  feed->send(message(1, 70000));  // larger than any datagram
  ASSERT_TRUE(log.waitFor("ERROR    outConnectUdp(X:localhost:P) error on write Message too long"));
  ASSERT_TRUE(log.waitFor("INFO     outConnectUdp(X:localhost:P) try resolve in 15 seconds"));
  waitUntil([&] { return log.count(" start sending") >= 2; });
  EXPECT_EQ(log.count(" start sending"), 2u);
  const Message m = message(2);
  feed->send(m);
  EXPECT_EQ(receiver.receive(), formatKx2Line(m));
  io.run([&] { feed->stop(); });
}

TEST_F(UdpFeeds, OutputMovesToTheNextAddressAfterASendError) {
  UdpReceiver receiver;
  // A broadcast address refuses a socket without SO_BROADCAST.
  const ScriptedLookup lookup({ScriptedLookup::addresses({"255.255.255.255", "127.0.0.1"})});
  auto feed = makeOutput(FeedFormat::Sbs, receiver.port(), lookup);
  startOutput(feed);
  const std::string name = "outConnectUdp(X:localhost:P)";
  feed->send(message(1));
  ASSERT_TRUE(log.waitFor("ERROR    " + name + " error on write Permission denied"));
  const Message m = message(2);
  feed->send(m);
  EXPECT_EQ(receiver.receive(), formatSbsLine(m));
  EXPECT_EQ(io.run([&] { return feed->ready(); }), true);
  EXPECT_EQ(log.count(" try resolve in"), 0u) << log.text();
  EXPECT_EQ(log.count(" start sending"), 1u);
  io.run([&] { feed->stop(); });
}
