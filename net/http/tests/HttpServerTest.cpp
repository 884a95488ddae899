// The server on real loopback sockets, its I/O service on a thread of the
// test as in the programs: keep-alive and pipelining, bodies in pieces,
// refused heads, files, idle connections (with a clock the test moves), the
// connection limit, answers from other threads, stop, and running out of
// descriptors (in a child process).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "HttpResponse.h"
#include "HttpServer.h"
#include "HttpServerThread.h"
#include "TempDir.h"
#include "HttpTestClient.h"
#include "LogCapture.h"
#include "WaitUntil.h"
#include "WholeFileAnswer.h"

namespace fs = std::filesystem;

namespace {

// A server whose callback answers "/echo" with what it saw and "/later" from
// another thread, and declines everything else (files from `root`). Idle
// connections are looked for every few milliseconds against a clock the
// test moves.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    HttpServer::Settings settings;
    settings.clock = [this] { return now.load(); };
    settings.idleCheckInterval = std::chrono::milliseconds(5);
    server = std::make_unique<HttpServerThread>(
        [this](const std::shared_ptr<HttpRequest>& r) { return callback(r); },
        [this](const HttpRequest& r) { return wholeFileAnswer(root.string() + r.uri); }, settings);
  }
  void TearDown() override {
    server.reset();
    for (std::thread& t : helpers) t.join();
  }

  bool callback(const std::shared_ptr<HttpRequest>& r) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(*r);
    }
    if (r->uri == "/later") {
      deferAnswer(*r);
      helpers.emplace_back([r] {
        runOnServerThread(*r, [r] {
          sendText(*r, 200, "from another thread");
          finishDeferredAnswer(*r);
        });
      });
      return true;
    }
    if (r->uri != "/echo") return false;
    sendText(*r, 200, r->method + " " + r->uri + " ?" + r->queryString + " [" + r->body + "]");
    return true;
  }

  std::size_t seenCount() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
  uint16_t port() const { return server->port(); }

  std::atomic<int64_t> now{1700000000};
  TempDir rootDir{"kx-http-root"};
  fs::path root = rootDir.path();
  std::unique_ptr<HttpServerThread> server;
  std::vector<std::thread> helpers;  // I/O thread only, joined after the server stopped
  std::mutex mutex;
  std::vector<HttpRequest> seen;
};

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(Server, AnswersAndKeepsAnHttp11ConnectionForPipelinedRequests) {
  HttpTestClient client(port());
  client.send("GET /echo?a=1 HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  const auto first = client.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(first->body, "GET /echo ?a=1 []");
  EXPECT_EQ(*first->header("Connection"), "keep-alive");
  EXPECT_EQ(*first->header("Content-Type"), "text/plain");
  const auto second = client.read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "POST /echo ? [hello]");

  client.send("GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n");
  const auto third = client.read();
  ASSERT_TRUE(third);
  EXPECT_EQ(*third->header("Connection"), "close");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(Server, Http10WithoutKeepAliveIsClosedAfterTheAnswer) {
  HttpTestClient client(port());
  client.send("GET /echo HTTP/1.0\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->header("Connection"), "close");
  EXPECT_TRUE(client.closedByServer());

  HttpTestClient kept(port());
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
}

TEST_F(Server, BodyInSegmentsIsHandedOverOnlyWhenComplete) {
  HttpTestClient client(port());
  client.send("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123");
  client.send("45");
  // A client that is half-way through its request holds up no one.
  HttpTestClient other(port());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
  EXPECT_EQ(seenCount(), 1u);
  client.send("6789");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST /echo ? [0123456789]");
}

TEST_F(Server, ExpectContinueIsAnsweredBeforeTheBody) {
  HttpTestClient client(port());
  client.send("POST /echo HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n");
  const auto interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->statusLine, "HTTP/1.1 100 Continue");
  client.send("ok");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST /echo ? [ok]");
}

TEST_F(Server, MalformedRequestsGetTheServersErrorAndTheConnectionEnds) {
  const struct {
    std::string request;
    std::string statusLine;
    std::string body;
  } cases[] = {
      {"BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET / HTTP/1.1\r\nX: \x02\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET /echo HTTP/1.1\n\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET / HTTP/3.0\r\n\r\n", "HTTP/1.1 505 Server Error", "505 Server Error\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large",
       "413 Request Entity Too Large\n"},
      {"GET /echo HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large\n"},
      {"GET /missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "404 Not Found\n"},
  };
  for (const auto& c : cases) {
    HttpTestClient client(port());
    client.send(c.request);
    const auto r = client.read();
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->statusLine, c.statusLine) << c.request;
    EXPECT_EQ(r->body, c.body) << c.request;
    EXPECT_EQ(*r->header("Content-Type"), "text/plain");
    EXPECT_TRUE(client.closedByServer()) << c.request;
  }
  EXPECT_EQ(seenCount(), 1u);  // only /missing reached the callback (and was declined)
}

TEST_F(Server, AHeadWithoutEndIsWaitedOnUpToTheLimit) {
  HttpTestClient client(port());
  client.send("GET /" + std::string(kMaxHeadBytes - 5, 'a'));
  HttpTestClient other(port());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
  client.send("b");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 431);
  EXPECT_EQ(seenCount(), 1u);
}

// The clock moves only once the I/O thread has finished with the answer just
// read (the time of a connection's last traffic is taken after its send).
TEST_F(Server, AnIdleConnectionIsClosedAfterThirtySeconds) {
  const auto settled = [this] { server->runOnIoThread([] {}); };
  HttpTestClient client(port());
  client.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(client.read());
  settled();
  now += 30;
  HttpTestClient probe(port());
  probe.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(probe.read());
  settled();
  EXPECT_EQ(server->server().connectionCount(), 2u);  // 30 seconds without traffic are allowed
  now += 1;
  EXPECT_TRUE(client.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return server->server().connectionCount() == 1; }));
  now += 30;
  EXPECT_TRUE(probe.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return server->server().connectionCount() == 0; }));
}

TEST_F(Server, StreamsFilesAndServesOnlyRegularOnes) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(root / "big.txt", std::ios::binary) << content;
  // A FIFO is not opened (that would wait for a writer on the server's only
  // thread): 404, and everyone else is served.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  HttpTestClient client(port());
  client.send("GET /big.txt HTTP/1.1\r\n\r\nGET /fifo HTTP/1.1\r\n\r\n");
  const auto file = client.read();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, content);
  const auto fifo = client.read();
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->code, 404);
  HttpTestClient other(port());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
}

// A deferred answer written by a task from another thread reaches the
// client, and the requests behind it follow in order.
TEST_F(Server, AnAnswerFromAnotherThreadIsSent) {
  HttpTestClient client(port());
  client.send("GET /later HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
  const auto later = client.read();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->body, "from another thread");
  const auto next = client.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "GET /echo ? []");
}

// Stopping closes waiting connections and the listening socket; the I/O
// thread's run() returns by itself (the fixture joins it).
TEST_F(Server, StopClosesEveryConnection) {
  HttpTestClient waiting(port());
  waiting.send("GET /echo HTTP/1.1\r\n");
  HttpTestClient idle(port());
  idle.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(idle.read());
  const uint16_t bound = port();
  server->stop();
  EXPECT_TRUE(waiting.closedByServer());
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_THROW(HttpTestClient refused(bound), std::runtime_error);
}

TEST(ServerBinding, APortInUseIsReportedWithTheStep) {
  HttpServerThread first([](const auto&) { return false; });
  boost::asio::io_context io;
  const auto second = HttpServer::create(io, [](const auto&) { return false; }, {}, {});
  try {
    second->listen(first.port());
    FAIL() << "bound a port in use";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what();
  }
}

// Beyond the connection limit new clients get a 503 and are closed at once;
// once a connection has gone, the next client is served again.
TEST(ServerLimits, ConnectionsBeyondTheLimitAreRefusedWith503) {
  LogCapture log(WARNING);
  HttpServer::Settings settings;
  settings.name = "TestServer";
  settings.maxConnections = 2;
  HttpServerThread server(
      [](const std::shared_ptr<HttpRequest>& r) {
        sendText(*r, 200, "ok");
        return true;
      },
      {}, settings);
  auto first = std::make_unique<HttpTestClient>(server.port());
  HttpTestClient second(server.port());
  for (HttpTestClient* c : {first.get(), &second}) {
    c->send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(c->read());
  }
  for (int i = 0; i < 2; ++i) {
    HttpTestClient refused(server.port());
    const auto r = refused.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 503 Server Error");
    EXPECT_EQ(r->body, "503 Server Error\n");
    EXPECT_TRUE(refused.closedByServer());
  }
  EXPECT_EQ(log.count("TestServer: 2 connections open, refusing new ones"), 1u);  // once per episode
  first.reset();
  EXPECT_TRUE(waitUntil([&] { return server.server().connectionCount() == 1; }));
  HttpTestClient third(server.port());
  third.send("GET / HTTP/1.1\r\n\r\n");
  const auto r = third.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 200);
}

namespace {

// Runs the I/O service until `done` holds; false after ten seconds.
template <typename Done>
bool runUntil(boost::asio::io_context& io, Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) io.run_for(std::chrono::milliseconds(10));
  return done();
}

// The child's part of the test below; its exit code tells which check failed.
void acceptWithoutDescriptors() {
  std::ostringstream logText;
  setLogStream(&logText);
  setLogConsole(true);
  setLogThreshold(WARNING);
  boost::asio::io_context io;
  HttpServer::Settings settings;
  settings.name = "TestServer";
  bool served = false;
  const auto server = HttpServer::create(
      io,
      [&served](const std::shared_ptr<HttpRequest>&) {
        served = true;
        return false;
      },
      {}, settings);
  try {
    server->listen(0);
  } catch (const std::exception&) {
    std::_Exit(10);
  }
  {
    // One whole exchange first: the sanitizers check a type through a pipe
    // the first time they meet it, which needs descriptors the test is about
    // to take away.
    HttpTestClient warmUp(server->port());
    warmUp.send("GET / HTTP/1.1\r\n\r\n");
    if (!runUntil(io, [&] { return served && server->connectionCount() == 0; })) {  // answered 404 and closed
      std::_Exit(8);
    }
    if (!warmUp.read()) std::_Exit(9);
    // And one log line, for the same reason: the log stream's type is
    // checked the first time a line is written to it.
    writeLog(WARNING, "TestServer: warm-up");
  }
  const rlimit small{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &small) != 0) std::_Exit(11);
  // Every free descriptor below the limit taken, then two given back.
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  if (errno != EMFILE || fillers.size() < 3) std::_Exit(12);
  const auto giveBack = [&] {
    ::close(fillers.back());
    fillers.pop_back();
  };
  giveBack();
  giveBack();
  HttpTestClient first(server->port());  // takes one of them; the server takes the other
  if (!runUntil(io, [&] { return server->connectionCount() == 1; })) std::_Exit(13);
  // The next accept fails at once, with or without a client waiting: Linux
  // looks for a free descriptor first.

  giveBack();
  HttpTestClient second(server->port());  // waits in the backlog: no descriptor left to accept it
  if (!runUntil(io, [&] { return server->acceptPaused(); }) || server->connectionCount() != 1) std::_Exit(14);
  // Tried again after the pause, fails again: still the same episode.
  io.run_for(std::chrono::milliseconds(600));
  if (!runUntil(io, [&] { return server->acceptPaused(); })) std::_Exit(15);
  const std::string needle = "TestServer: cannot accept connections (Too many open files), trying again every 250 ms";
  if (occurrences(logText.str(), needle) != 1) std::_Exit(16);

  // With a descriptor free again the waiting client is taken.
  giveBack();
  if (!runUntil(io, [&] { return server->connectionCount() == 2; })) std::_Exit(18);

  // A connection taken ends the episode: the next failure is logged again,
  // and no more than that while the next client waits.
  if (!runUntil(io, [&] { return occurrences(logText.str(), needle) == 2; })) std::_Exit(19);
  giveBack();
  HttpTestClient third(server->port());  // takes the descriptor given back
  io.run_for(std::chrono::milliseconds(600));
  if (occurrences(logText.str(), needle) != 2 || server->connectionCount() != 2) std::_Exit(20);
  server->stop();
  setLogStream(nullptr);
  std::_Exit(0);
}

}  // namespace

// Out of descriptors, accept fails: the listening socket rests for a while
// instead of being retried in a busy loop, the trouble is logged once, and
// connections are accepted again when descriptors are free. Run in a child
// process with a small descriptor limit; the I/O service is run here.
TEST(ServerLimits, RunningOutOfDescriptorsPausesAcceptingAndLogsOncePerEpisode) {
  EXPECT_EXIT(acceptWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}
