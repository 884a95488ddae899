// TCP server and UDP sender on loopback sockets. The I/O service runs on its
// own thread, as in the program; the test thread hands over sentences like a
// channel thread does and reads as a client would.
#include "LogCapture.h"
#include "NetworkServer.h"
#include "KeepAlive.h"
#include "UdpConnect.h"
#include "WaitUntil.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

bool eventually(const std::function<bool()>& done) { return waitUntil(done); }

// Declaration order matters: io is built first and thread_ last, so the work guard exists before
// run() starts. Without the guard, run() could return at once with nothing queued. finish drops
// the guard, which lets run() return once pending work is done, then joins.
class IoThread {
 public:
  IoThread() : thread_([this] { io.run(); }) {}
  ~IoThread() { finish(); }
  // Runs fn on the I/O thread and returns its result.
  template <typename F>
  auto onIo(F fn) {
    // Capturing the task by reference holds because get() blocks until the posted handler has run
    // it. Calling onIo on the I/O thread itself would therefore never return. An empty onIo serves
    // the tests as a round trip that lets earlier posted handlers run.
    std::packaged_task<decltype(fn())()> task(fn);
    auto result = task.get_future();
    asio::post(io, [&task] { task(); });
    return result.get();
  }
  void finish() {
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io);
  std::thread thread_;
};

// A blocking client: its io_context is never run, since synchronous calls don't need it.
struct Client {
  asio::io_context io;
  tcp::socket socket{io};
  asio::streambuf buffer;
  explicit Client(uint16_t port) { socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port)); }
  std::string readLine() {
    asio::read_until(socket, buffer, "\r\n");
    std::istream in(&buffer);
    std::string line;
    // getline stops at '\n' and keeps the '\r', so appending "\n" restores a line such as
    // "late\r\n". Bytes after the delimiter stay in the buffer for the next call.
    std::getline(in, line, '\n');
    return line + "\n";
  }
  // The client's local endpoint is the peer address the server logs.
  std::string address() const { return "127.0.0.1:" + std::to_string(socket.local_endpoint().port()); }
};

class NetworkServerTest : public ::testing::Test {
 protected:
  void start(std::size_t queueLimit = NetworkServer::kDefaultQueueLimit) {
    server = NetworkServer::create(ioThread.io, 0, queueLimit);
  }
  void TearDown() override {
    // stop runs on the I/O thread, as the server requires, before the thread is joined.
    if (server) ioThread.onIo([this] { server->stop(); return 0; });
    ioThread.finish();
  }
  void waitSessions(std::size_t n) {
    ASSERT_TRUE(eventually([&] { return server->sessionCount() == n; })) << server->sessionCount();
  }

  // log is declared before ioThread, so it is destroyed after the I/O thread has been joined and
  // still catches that thread's lines.
  LogCapture log{INFO};
  IoThread ioThread;
  std::shared_ptr<NetworkServer> server;
};

TEST_F(NetworkServerTest, TwoClientsGetEverySentenceWholeAndInOrderFromTwoThreads) {
  start();
  Client one(server->port());
  Client two(server->port());
  waitSessions(2);
  EXPECT_EQ(log.count("Connected 127.0.0.1:"), 2u);
  auto channel = [this](char letter) {
    // Each thread broadcasts 200 lines, and each client must read all 400. The A and B counters
    // each rise by one, which shows no line is split or reordered within a thread.
    for (int i = 0; i < 200; ++i) server->broadcast(std::string("!AIVDM,") + letter + std::to_string(i) + "\r\n");
  };
  std::thread a(channel, 'A');
  std::thread b(channel, 'B');
  a.join();
  b.join();
  for (Client* client : {&one, &two}) {
    int nextA = 0;
    int nextB = 0;
    for (int i = 0; i < 400; ++i) {
      const std::string line = client->readLine();
      ASSERT_EQ(line.rfind("!AIVDM,", 0), 0u) << line;
      // Index 7 is the letter right after "!AIVDM,".
      int& next = line[7] == 'A' ? nextA : nextB;
      EXPECT_EQ(line.substr(8), std::to_string(next++) + "\r\n");
    }
  }
}

TEST_F(NetworkServerTest, ClientConnectingLaterGetsOnlyLaterSentences) {
  start();
  server->broadcast("early\r\n");  // nobody connected: goes nowhere
  // The round trip lets the "early" broadcast be handled before the client connects.
  ioThread.onIo([] { return 0; });
  Client late(server->port());
  waitSessions(1);
  server->broadcast("late\r\n");
  EXPECT_EQ(late.readLine(), "late\r\n");
}

TEST_F(NetworkServerTest, ClientLeavingIsLoggedOnceAndTheOtherKeepsReceiving) {
  start();
  auto leaving = std::make_unique<Client>(server->port());
  Client staying(server->port());
  waitSessions(2);
  const std::string address = leaving->address();
  server->broadcast("one\r\n");
  EXPECT_EQ(leaving->readLine(), "one\r\n");
  // Closing the client makes the session's pending read fail, which ends the session and logs its
  // address.
  leaving.reset();
  waitSessions(1);
  for (int i = 0; i < 20; ++i) server->broadcast("two\r\n");
  // "one" was queued to the staying client before the other left, so it arrives first.
  EXPECT_EQ(staying.readLine(), "one\r\n");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(staying.readLine(), "two\r\n");
  EXPECT_EQ(log.count("Disconnected " + address + "\n"), 1u);
  EXPECT_EQ(log.count("Disconnected "), 1u);
}

TEST_F(NetworkServerTest, DataFromClientsIsReadAndDiscarded) {
  start();
  Client client(server->port());
  waitSessions(1);
  // 5000 bytes exceed the 256-byte read buffer, so the discard loop runs many times while the
  // session stays open.
  asio::write(client.socket, asio::buffer(std::string(5000, 'x')));
  server->broadcast("after\r\n");
  EXPECT_EQ(client.readLine(), "after\r\n");
  EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(NetworkServerTest, StalledClientIsCutOffAtItsQueueLimit) {
  // With a 64 KiB limit and a 4 KiB receive buffer, the client never reads. The loop stops as soon
  // as the session is gone, at most 32768 chunks of 8192 bytes (256 MiB).
  start(64 * 1024);
  Client stalled(server->port());
  stalled.socket.set_option(asio::socket_base::receive_buffer_size(4096));
  waitSessions(1);
  const std::string chunk(8192, 's');
  // Kernel buffers absorb a few MiB first; the queue limit ends it long before 256 MiB.
  for (int i = 0; i < 32768 && server->sessionCount() == 1; ++i) {
    server->broadcast(chunk);
    // A round trip every 64 chunks (512 KiB) lets the I/O thread catch up, so the bytes pile up in
    // the session queue.
    if (i % 64 == 63) ioThread.onIo([] { return 0; });
  }
  waitSessions(0);
  EXPECT_EQ(log.count("Disconnected " + stalled.address()), 1u);
}

TEST_F(NetworkServerTest, AcceptErrorIsLoggedAndAcceptingResumesAfterASecond) {
  start();
  const auto before = std::chrono::steady_clock::now();
  const auto expiry = ioThread.onIo([this] {
    TcpListener& listener = server->transport().listener();
    // Feeds the listener a failed accept directly on the I/O thread instead of exhausting
    // descriptors.
    listener.onAccepted(asio::error::no_descriptors, tcp::socket(ioThread.io));
    EXPECT_TRUE(listener.retryArmed());
    return listener.retryExpiry();
  });
  EXPECT_EQ(log.count("NetworkServer::accept(): "), 1u);
  EXPECT_GE(expiry - before, std::chrono::milliseconds(900));
  // Expiry must be about one second after `before`. The upper bound adds the time elapsed since
  // then, so a slow round trip does not fail the test.
  EXPECT_LE(expiry - before, std::chrono::milliseconds(1100) + (std::chrono::steady_clock::now() - before));
}

TEST(NetworkServerSetupTest, PortInUseThrowsNamingTheStep) {
  asio::io_context io;
  auto first = NetworkServer::create(io, 0);
  try {
    NetworkServer::create(io, first->port());
    FAIL() << "second server on the same port";
  } catch (const std::system_error& e) {
    // The second bind on a live port fails, and the error message names the step.
    EXPECT_EQ(std::string(e.what()), "bind: Address already in use");
  }
  first->stop();
}

TEST(KeepAliveTest, IdleAndIntervalAreSet) {
  asio::io_context io;
  tcp::socket socket(io, tcp::v4());
  // A fresh unconnected socket accepts all three options, and SO_KEEPALIVE reads back as on;
  // descriptor -1 makes setsockopt fail with a nonzero errno.
  ASSERT_EQ(enableKeepAlive(socket.native_handle()), 0);
  asio::socket_base::keep_alive on;
  socket.get_option(on);
  EXPECT_TRUE(on.value());
  EXPECT_NE(enableKeepAlive(-1), 0);
}

class UdpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver.open(udp::v4());
    // Port 0 gives a free loopback port; receive() then blocks on this socket without running
    // clientIo.
    receiver.bind(udp::endpoint(asio::ip::address_v4::loopback(), 0));
  }
  void TearDown() override {
    if (sender) ioThread.onIo([this] { sender->stop(); return 0; });
    ioThread.finish();
  }
  std::string receive() {
    char data[512];
    const std::size_t n = receiver.receive(asio::buffer(data));
    return std::string(data, n);
  }

  LogCapture log{INFO};
  IoThread ioThread;
  asio::io_context clientIo;
  udp::socket receiver{clientIo};
  std::shared_ptr<UdpConnect> sender;
};

TEST_F(UdpConnectTest, EverySentenceIsOneDatagramInOrder) {
  sender = std::make_shared<UdpConnect>(ioThread.io, "127.0.0.1", receiver.local_endpoint().port());
  // Because this send is dropped, the first datagram received must be number 0.
  sender->send("before resolution\r\n");  // dropped: no destination yet
  ioThread.onIo([this] { sender->resolve(); return 0; });
  // resolved() may only be read on the I/O thread, so each poll goes through onIo.
  ASSERT_TRUE(eventually([this] { return ioThread.onIo([this] { return sender->resolved(); }); }));
  for (int i = 0; i < 100; ++i) sender->send("!AIVDM," + std::to_string(i) + "\r\n");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(receive(), "!AIVDM," + std::to_string(i) + "\r\n");
}

TEST_F(UdpConnectTest, UnresolvableHostIsLoggedRetriedLaterAndGetsNothing) {
  // A label longer than 63 characters fails inside the resolver, without a query.
  const std::string host = std::string(70, 'a') + ".invalid";
  sender = std::make_shared<UdpConnect>(ioThread.io, host, 5000);
  ioThread.onIo([this] { sender->resolve(); return 0; });
  // The failed resolution is logged once and a retry is scheduled 15 seconds later.
  ASSERT_TRUE(eventually([this] { return log.count("Try resolve in 15 seconds") == 1; }));
  EXPECT_EQ(log.count("Can't resolve host " + host + " "), 1u);
  sender->send("!AIVDM\r\n");
  EXPECT_TRUE(ioThread.onIo([this] { return sender->reconnectPending() && !sender->resolved(); }));
  // The send made while unresolved produces no datagram.
  EXPECT_EQ(ioThread.onIo([this] { return sender->datagramsSent(); }), 0u);
}

TEST_F(UdpConnectTest, FailingSendsLogOnceAndScheduleOneResolution) {
  sender = std::make_shared<UdpConnect>(ioThread.io, "127.0.0.1", 0);  // the kernel refuses port 0
  ioThread.onIo([this] { sender->resolve(); return 0; });
  ASSERT_TRUE(eventually([this] { return ioThread.onIo([this] { return sender->resolved(); }); }));
  for (int i = 0; i < 30; ++i) sender->send("!AIVDM\r\n");
  ASSERT_TRUE(eventually([this] { return log.count("UDP send error ") >= 1; }));
  ioThread.onIo([] { return 0; });
  // Two round trips let the remaining posted sends run before counting, so 30 failing sends must
  // still show one error line and one scheduled retry.
  ioThread.onIo([] { return 0; });
  EXPECT_EQ(log.count("UDP send error "), 1u);
  EXPECT_EQ(log.count("Try resolve in 15 seconds"), 1u);
  EXPECT_TRUE(ioThread.onIo([this] { return sender->reconnectPending(); }));
}

}  // namespace
