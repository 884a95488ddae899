// outServer and inServer on real loopback sockets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include "FeedTestSupport.h"
#include "KeepAlive.h"
#include "RecordFormats.h"
#include "TcpInputServerFeed.h"
#include "TcpOutputServerFeed.h"
#include "WaitUntil.h"

using namespace feedtest;

namespace {

// Each test gets a log capture, a recording sink as processor and an I/O thread. The members are
// destroyed in reverse order, so io goes before sink and log.
class TcpServerFeeds : public ::testing::Test {
 protected:
  // Port 0 lets the kernel pick a free port, which localPort() then reports. The started flag is
  // set before start(), inside the same io.run call.
  std::shared_ptr<TcpOutputServerFeed> startOutput(FeedFormat format) {
    auto feed = std::make_shared<TcpOutputServerFeed>(io.io, "outServer(SBS:0)", format, 0);
    io.run([&] {
      feed->setStarted(true);
      feed->start();
    });
    return feed;
  }
  // named picks both the feed name and the id "north" given to setNamed, which
  // NamedInputCarriesItsId expects as sourceId.
  std::shared_ptr<TcpInputServerFeed> startInput(FeedFormat format, bool named = false) {
    auto feed = std::make_shared<TcpInputServerFeed>(io.io, named ? "inServerId(KX2:0:north)" : "inServer(SBS:0)",
                                                     format, 0);
    feed->setNamed(named, named ? "north" : "");
    feed->setProcessor(&sink);
    io.run([&] { feed->start(); });
    return feed;
  }
  // If waitUntil gives up before the count reaches n, the assertion reports the actual count.
  template <class Feed>
  void waitForSessions(const std::shared_ptr<Feed>& feed, std::size_t n) {
    waitUntil([&] { return io.run([&] { return feed->sessionCount(); }) == n; });
    ASSERT_EQ(io.run([&] { return feed->sessionCount(); }), n);
  }

  LogCapture log;
  RecordingSink sink;
  IoThread io;
};

}  // namespace

TEST_F(TcpServerFeeds, EveryClientGetsEveryMessageUntilItLeaves) {
  auto feed = startOutput(FeedFormat::Sbs);
  const uint16_t port = io.run([&] { return feed->localPort(); });
  TestClient first(port);
  TestClient second(port);
  waitForSessions(feed, 2);
  // One "accepted" and one "connected" line per client.
  EXPECT_TRUE(log.waitFor("INFO     outServer(SBS:0) 127.0.0.1:"));
  EXPECT_EQ(log.count(" accepted"), 2u);
  EXPECT_EQ(log.count(" connected"), 2u);

  const Message m1 = message(1);
  const Message m2 = message(2);
  feed->send(m1);
  feed->send(m2);
  const std::string expected = formatSbsLine(m1) + formatSbsLine(m2);
  // Both clients get both lines, whole and in send order.
  for (TestClient* client : {&first, &second}) EXPECT_EQ(client->read(expected.size()), expected);

  // The first client leaves; writes to it fail sooner or later and its
  // session goes, while the second still gets everything.
  first.close();
  // bytes is the running total sent to the survivor. next starts at 100 so the extra messages
  // differ from m1 and m2.
  std::size_t bytes = expected.size();
  int next = 100;
  // A closed peer's session only goes after writes to it fail, so every poll that still sees two
  // sessions sends one more message and adds its line length to bytes.
  waitUntil(
      [&] {
        if (io.run([&] { return feed->sessionCount(); }) != 2) return true;
        const Message m = message(next++);
        bytes += formatSbsLine(m).size();
        feed->send(m);
        return false;
      },
      10s, 5ms);
  waitForSessions(feed, 1);
  EXPECT_TRUE(log.waitFor(" disconnected"));
  // Every message sent during the wait reached the second client.
  EXPECT_EQ(second.read(bytes).size(), bytes);

  // stop() closes the remaining session on the server side.
  io.run([&] { feed->stop(); });
  EXPECT_TRUE(second.waitForClose());
  EXPECT_TRUE(log.waitFor("INFO     outServer(SBS:0) stopped"));
}

// The queue limit of 256 * 1024 = 262144 bytes is the number in the expected log line.
TEST_F(TcpServerFeeds, StalledClientIsClosedAtItsQueueLimitOthersUnaffected) {
  auto feed = std::make_shared<TcpOutputServerFeed>(io.io, "outServer(KX2:0)", FeedFormat::Kx2, 0);
  feed->setSessionQueueLimit(256 * 1024);
  io.run([&] {
    feed->setStarted(true);
    feed->start();
  });
  const uint16_t port = io.run([&] { return feed->localPort(); });

  TestClient reader(port);
  // The stalled client never reads; a small receive buffer keeps the kernel
  // from soaking up much.
  boost::asio::io_context clientIo;
  // This io_context is never run; only the synchronous open, set_option and connect are used.
  boost::asio::ip::tcp::socket stalled(clientIo);
  stalled.open(boost::asio::ip::tcp::v4());
  stalled.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  stalled.connect({boost::asio::ip::address_v4::loopback(), port});
  waitForSessions(feed, 2);

  std::vector<Message> sent;
  std::size_t sentBytes = 0;
  // reader.read gets the running total, not the batch size, like the whole-stream read at the end.
  const auto sendOne = [&] {
    sent.push_back(message(static_cast<int>(sent.size()), 8000));
    sentBytes += formatKx2Line(sent.back()).size();
    feed->send(sent.back());
  };
  // Batches the reader keeps up with, until the stalled session is gone.
  for (int batch = 0; batch < 200 && io.run([&] { return feed->sessionCount(); }) == 2; ++batch) {
    for (int i = 0; i < 16; ++i) sendOne();
    ASSERT_EQ(reader.read(sentBytes).size(), sentBytes);
  }
  waitForSessions(feed, 1);
  EXPECT_TRUE(log.waitFor("client too slow: more than 262144 bytes waiting, connection closed"));
  EXPECT_NE(log.text().find("ERROR    outServer(KX2:0) 127.0.0.1:"), std::string::npos);

  // The reader still gets every record whole and in order.
  for (int i = 0; i < 10; ++i) sendOne();
  std::string expected;
  for (const Message& m : sent) expected += formatKx2Line(m);
  // EXPECT_TRUE on == keeps gtest from printing both large strings when they differ.
  EXPECT_TRUE(reader.read(expected.size()) == expected);
  io.run([&] { feed->stop(); });
}

TEST_F(TcpServerFeeds, InputRecordsOfOnePacketShareTheTimeAndCarryTheSessionName) {
  auto feed = startInput(FeedFormat::Sbs);
  const uint16_t port = io.run([&] { return feed->localPort(); });
  TestClient client(port);
  // The client's own port is part of the session name that the records carry.
  const uint16_t clientPort = client.socket().local_endpoint().port();
  // Both lines go out in one send, and the test expects them to share one time.
  client.send(formatSbsLine(message(1)) + formatSbsLine(message(2)));
  ASSERT_TRUE(sink.waitForCount(2));
  const auto got = sink.received();
  EXPECT_EQ(got[0].message.addr, "N1");
  EXPECT_EQ(got[1].message.addr, "N2");
  EXPECT_EQ(got[0].time, got[1].time);
  const std::string sessionName = "inServer(SBS:0) 127.0.0.1:" + std::to_string(clientPort);
  EXPECT_EQ(got[0].message.sourceId, sessionName);
  EXPECT_EQ(got[0].message.source, 1);

  client.close();
  // The session's disconnect is logged under its own name. Stopping an input server logs
  // "terminated", not "stopped".
  EXPECT_TRUE(log.waitFor("INFO     " + sessionName + " disconnected"));
  waitForSessions(feed, 0);
  io.run([&] { feed->stop(); });
  EXPECT_TRUE(log.waitFor("INFO     inServer(SBS:0) terminated"));
}

// While the processor has no room the session reads nothing more: the records
// wait in the connection (TCP slows the sender down) and none is lost.
TEST_F(TcpServerFeeds, FullProcessorPausesTheReadingAndLosesNothing) {
  // The sink is full before the feed starts; one record still gets through, as the check below
  // shows.
  sink.setFull(true);
  auto feed = startInput(FeedFormat::Sbs);
  const uint16_t port = io.run([&] { return feed->localPort(); });
  TestClient client(port);
  const auto record = [](int i) {
    return "2019-Mar-07,13:05:09,131.550,2,N9,\x15,H1,5,M01A,AB1234,RECORD " + std::to_string(i) + "\r\n";
  };
  client.send(record(0));
  ASSERT_TRUE(sink.waitForCount(1));  // the read that was already waiting
  std::string rest;
  for (int i = 1; i <= 200; ++i) rest += record(i);
  client.send(rest);
  // For 300 ms no second record may arrive while the sink is full.
  EXPECT_FALSE(sink.waitForCount(2, 300ms)) << "read on although the processor is full";
  sink.setFull(false);
  // Once there is room again, all 201 arrive.
  ASSERT_TRUE(sink.waitForCount(201));
  const auto got = sink.received();
  // The text field ends in "RECORD i", so this checks both order and completeness.
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].message.text, "RECORD " + std::to_string(i));
}

TEST_F(TcpServerFeeds, NamedInputCarriesItsId) {
  auto feed = startInput(FeedFormat::Kx2, true);
  TestClient client(io.run([&] { return feed->localPort(); }));
  client.send(formatKx2Line(message(1)));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_EQ(sink.received()[0].message.sourceId, "north");
  io.run([&] { feed->stop(); });
}

TEST_F(TcpServerFeeds, ManyPeersComingAndGoingLeaveNoDescriptorBehind) {
  auto feed = startInput(FeedFormat::Sbs);
  const uint16_t port = io.run([&] { return feed->localPort(); });
  // Counted after the feed is listening, so only client and session descriptors come and go.
  const std::size_t before = openDescriptors();
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<TestClient>> clients;
    // Four rounds of 50 clients give the 200 accepted and 200 disconnected lines checked below.
    for (int i = 0; i < 50; ++i) clients.push_back(std::make_unique<TestClient>(port));
    waitForSessions(feed, 50);
    for (auto& client : clients) client->close();
    waitForSessions(feed, 0);
  }
  EXPECT_EQ(log.count(" accepted"), 200u);
  EXPECT_TRUE(log.waitFor(" disconnected"));
  // Disconnect lines can trail the session count, so the test waits for all 200 before checking
  // for an exact match.
  waitUntil([&] { return log.count(" disconnected") >= 200; });
  EXPECT_EQ(log.count(" disconnected"), 200u);
  EXPECT_EQ(openDescriptors(), before);
  io.run([&] { feed->stop(); });
}

TEST_F(TcpServerFeeds, PortInUseRaisesTheBindError) {
  boost::asio::io_context other;
  // This acceptor holds the port on its own io_context, so both feeds must fail to bind it.
  boost::asio::ip::tcp::acceptor taken(other, {boost::asio::ip::tcp::v4(), 0});
  const uint16_t port = taken.local_endpoint().port();
  auto output = std::make_shared<TcpOutputServerFeed>(io.io, "outServer(SBS:P)", FeedFormat::Sbs, port);
  const std::string outputError = io.run([&]() -> std::string {
    try {
      output->start();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // An empty string means start() did not throw, and the comparison fails.
    return "";
  });
  EXPECT_EQ(outputError, "bind: Address already in use");

  auto input = std::make_shared<TcpInputServerFeed>(io.io, "inServer(SBS:P)", FeedFormat::Sbs, port);
  const std::string inputError = io.run([&]() -> std::string {
    try {
      input->start();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  });
  // The input's message has no "bind: " prefix, and the failed feed is not left running.
  EXPECT_EQ(inputError, "Address already in use");
  EXPECT_FALSE(io.run([&] { return input->running(); }));
}

TEST_F(TcpServerFeeds, AcceptErrorIsLoggedAndAcceptingResumes) {
  FeedTimings timings;
  // A short acceptRetry lets accepting resume soon after the limit is raised.
  timings.acceptRetry = 20ms;
  auto feed = std::make_shared<TcpInputServerFeed>(io.io, "inServer(SBS:0)", FeedFormat::Sbs, 0);
  feed->setTimings(timings);
  feed->setProcessor(&sink);
  io.run([&] { feed->start(); });
  const uint16_t port = io.run([&] { return feed->localPort(); });

  // Out of descriptors: the connection completes in the kernel but accept()
  // fails until the limit is raised again. The client is a bare socket, so
  // it needs exactly one descriptor.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // lowestFree is the lowest unused descriptor and nextFree the next unused one above it.
  int lowestFree = 0;
  while (::fcntl(lowestFree, F_GETFD) != -1) ++lowestFree;
  int nextFree = lowestFree + 1;
  while (::fcntl(nextFree, F_GETFD) != -1) ++nextFree;
  rlimit tight = saved;
  // If 0 to 5 and 7 are in use, then lowestFree is 6 and nextFree is 8, so the limit is 8.
  // socket() takes 6, and accept() would need 8, which fails with EMFILE.
  tight.rlim_cur = static_cast<rlim_t>(nextFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connection completes through the listen backlog even though accept() cannot take it.
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool logged = log.waitFor("ERROR    inServer(SBS:0) accept error Too many open files", 5s);
  // The limit is restored before any ASSERT can return early and leave it low.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(logged) << log.text();

  const std::string record = formatSbsLine(message(7));
  // With the limit back, a later accept takes the pending connection and its record reaches the
  // sink.
  ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  ASSERT_TRUE(sink.waitForCount(1));
  EXPECT_EQ(sink.received()[0].message.addr, "N7");
  ::close(fd);
  io.run([&] { feed->stop(); });
}

// enableKeepAlive must turn on SO_KEEPALIVE, with TCP_KEEPIDLE at 30 seconds and TCP_KEEPINTVL at
// 5.
TEST(KeepAlive, IdleThirtySecondsThenEveryFive) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  boost::asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  enableKeepAlive(client);
  boost::asio::socket_base::keep_alive on;
  client.get_option(on);
  EXPECT_TRUE(on.value());
  int idle = 0;
  int interval = 0;
  // One size variable serves both calls, since both options are ints.
  socklen_t size = sizeof idle;
  ASSERT_EQ(::getsockopt(client.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size), 0);
  ASSERT_EQ(::getsockopt(client.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size), 0);
  EXPECT_EQ(idle, 30);
  EXPECT_EQ(interval, 5);
}
