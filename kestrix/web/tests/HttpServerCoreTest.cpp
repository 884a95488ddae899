/*
 * Exercises HttpServerCore over loopback sockets. The fixture binds a free port, sets a document
 * root, and polls the core on its own thread every 5 ms. Its callback records every request under
 * a mutex, answers "/echo", and declines the rest. Declined requests fall to the core's document
 * root handling or its 404. The tests cover keep-alive and pipelining, bodies that arrive in
 * pieces, Expect, malformed heads, size limits, idle timeouts and options. The connection limit
 * and running out of descriptors are tested with their own cores. The descriptor case runs in a
 * child process with a clock the test moves by hand.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpResponse.h"
#include "HttpServerCore.h"
#include "HttpTestClient.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A core on a free loopback port, polled by its own thread as in the program.
// The callback answers "/echo" with what it saw and declines everything else.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback and the clock both capture this. The clock returns seconds and is moved by the
    // test thread.
    core = std::make_unique<HttpServerCore>(
        [this](const std::shared_ptr<HttpRequest>& r) { return callback(r); }, [this] { return now.load(); });
    // Port 0 binds any free port, and boundPort reports the one chosen.
    ASSERT_EQ(core->setOption("listening_port", "127.0.0.1:0"), "");
    fs::create_directories(root / "dir");
    ASSERT_EQ(core->setOption("document_root", root.string()), "");
    // Only this thread calls poll, until stop is set.
    thread = std::thread([this] {
      while (!stop) core->poll(5);
    });
  }
  void TearDown() override {
    // The poller is stopped and joined before the core is destroyed, so poll never runs on a freed
    // core.
    stop = true;
    thread.join();
    core.reset();
  }

  bool callback(const std::shared_ptr<HttpRequest>& r) {
    {
      std::lock_guard lock(mutex);
      // Runs on the poll thread. seenCount reads seen from the test thread, hence the lock.
      seen.push_back(*r);
    }
    // Returning false hands the request back to the core, which tries the document root and
    // otherwise answers 404.
    if (r->uri != "/echo") return false;
    // The echo shows method, path, query string and body, so the tests can see how the core split
    // the request.
    sendText(*r, 200, r->method + " " + r->uri + " ?" + r->queryString + " [" + r->body + "]");
    return true;
  }

  std::size_t seenCount() {
    std::lock_guard lock(mutex);
    return seen.size();
  }

  void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // Atomic because the test thread moves it while the poll thread reads it.
  std::atomic<int64_t> now{1700000000};
  std::unique_ptr<HttpServerCore> core;
  std::thread thread;
  std::atomic<bool> stop{false};
  TempDir rootDir{"kx-web-root"};
  fs::path root{rootDir.path()};
  std::mutex mutex;
  std::vector<HttpRequest> seen;
};

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search restarts one character past each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(Core, AnswersAndKeepsAnHttp11ConnectionForPipelinedRequests) {
  HttpTestClient client(core->boundPort());
  // Two pipelined requests in one send are answered in order on the same connection. The query
  // "a=1" is split off the path.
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

  // "Connection: close" is echoed in the answer, and the server closes the socket afterwards.
  client.send("GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n");
  const auto third = client.read();
  ASSERT_TRUE(third);
  EXPECT_EQ(*third->header("Connection"), "close");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(Core, Http10WithoutKeepAliveIsClosedAfterTheAnswer) {
  HttpTestClient client(core->boundPort());
  // HTTP/1.0 without Keep-Alive is closed after one answer.
  client.send("GET /echo HTTP/1.0\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->header("Connection"), "close");
  EXPECT_TRUE(client.closedByServer());

  HttpTestClient kept(core->boundPort());
  // With "Connection: Keep-Alive", HTTP/1.0 can send a second request on the same socket.
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
}

TEST_F(Core, BodyInSegmentsIsHandedOverOnlyWhenComplete) {
  HttpTestClient client(core->boundPort());
  // Only 6 of the 10 body bytes arrive at first.
  client.send("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123");
  client.send("45");
  // Both segments have been taken in once a second connection is served.
  HttpTestClient other(core->boundPort());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  // Once the other connection has been answered, the poll loop has read both pieces. seenCount of
  // 1 is that other request only, so the partial POST has not reached the callback.
  ASSERT_TRUE(other.read());
  EXPECT_EQ(seenCount(), 1u);
  // The last 4 bytes complete the body, and the callback sees all 10 at once.
  client.send("6789");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST /echo ? [0123456789]");
}

TEST_F(Core, ExpectContinueIsAnsweredBeforeTheBody) {
  HttpTestClient client(core->boundPort());
  // The Expect value is matched regardless of case, and the 100 answer is sent before any body
  // byte.
  client.send("POST /echo HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n");
  const auto interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->statusLine, "HTTP/1.1 100 Continue");
  client.send("ok");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST /echo ? [ok]");
}

TEST_F(Core, MalformedRequestsGetTheCoreErrorAndTheConnectionEnds) {
  const struct {
    std::string request;
    std::string statusLine;
    std::string body;
  } cases[] = {
      {"BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET / HTTP/1.1\r\nX: \x02\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET / HTTP/3.0\r\n\r\n", "HTTP/1.1 505 Server Error", "505 Server Error\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large",
       "413 Request Entity Too Large\n"},
      {"GET /missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "404 Not Found\n"},
  };
  for (const auto& c : cases) {
    HttpTestClient client(core->boundPort());
    client.send(c.request);
    const auto r = client.read();
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->statusLine, c.statusLine) << c.request;
    EXPECT_EQ(r->body, c.body) << c.request;
    EXPECT_EQ(*r->header("Content-Type"), "text/plain");
    EXPECT_TRUE(client.closedByServer()) << c.request;
  }
}

TEST_F(Core, AHeadWithoutEndIsWaitedOnUpTo16384Bytes) {
  HttpTestClient client(core->boundPort());
  // "GET /" is 5 bytes, so the head holds exactly kMaxHeadBytes bytes with no end yet, and the
  // core keeps waiting.
  client.send("GET /" + std::string(HttpServerCore::kMaxHeadBytes - 5, 'a'));
  HttpTestClient other(core->boundPort());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
  // One more byte crosses the limit, and the core answers 413. seenCount of 1 shows the long head
  // never reached the callback.
  client.send("b");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 413);
  EXPECT_EQ(seenCount(), 1u);
}

TEST_F(Core, AnIdleConnectionIsClosedAfterThirtySeconds) {
  HttpTestClient client(core->boundPort());
  client.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(client.read());
  // Exactly 30 seconds idle is not enough to close a connection.
  now += 30;
  // A request after the clock moved makes sure a poll pass has seen the new time. Both connections
  // are still open afterwards.
  HttpTestClient probe(core->boundPort());  // a pass after the clock moved
  probe.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(probe.read());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 2; }));
  // At 31 seconds idle the first client is closed.
  now += 1;
  EXPECT_TRUE(client.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 1; }));
  // The probe's last request was at +30, so at +61 it has also been idle 31 seconds.
  now += 30;
  EXPECT_TRUE(probe.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 0; }));
}

// Uses the same files and requests as the DocumentRoot tests, but served through the core's
// document_root option.
TEST_F(Core, ServesDocumentRootFilesWithRangesAndRevalidation) {
  std::string content;
  for (int i = 0; i < 30000; ++i) content += static_cast<char>('a' + i % 26);
  writeFile(root / "big.css", content);
  HttpTestClient client(core->boundPort());
  client.send("GET /big.css HTTP/1.1\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 200);
  EXPECT_EQ(r->body, content);
  EXPECT_EQ(*r->header("Content-Type"), "text/css");
  EXPECT_EQ(*r->header("Accept-Ranges"), "bytes");
  EXPECT_EQ(*r->header("Connection"), "keep-alive");
  const std::string etag = *r->header("Etag");
  EXPECT_EQ(etag.front(), '"');

  client.send("GET /big.css HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n");
  const auto part = client.read();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->statusLine, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(*part->header("Content-Range"), "bytes 10-19/30000");
  EXPECT_EQ(part->body, content.substr(10, 10));

  client.send("GET /big.css HTTP/1.1\r\nRange: bytes=29990-\r\n\r\n");
  const auto tail = client.read();
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->body, content.substr(29990));

  client.send("GET /big.css HTTP/1.1\r\nIf-None-Match: " + etag + "\r\n\r\n");
  const auto cached = client.read(true);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->code, 304);
  EXPECT_EQ(*cached->header("Content-Length"), "0");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(Core, DocumentRootEdgeCases) {
  // "/dir/" finds index.html through the core's default index_files, shown in OptionsAndBinding.
  // The root has no index file, so "/" gets a 501.
  writeFile(root / "dir" / "index.html", "<p>index</p>");
  writeFile(root / "page.php", "<?php");
  writeFile(root / ".htpasswd", "secret");
  writeFile(root / "note.txt", "note");
  const struct {
    std::string request;
    int code;
    std::string expectInHead;
  } cases[] = {
      {"GET /dir HTTP/1.1\r\n\r\n", 301, "Location: /dir/"},
      {"GET /dir/ HTTP/1.1\r\n\r\n", 200, "Content-Type: text/html"},
      {"GET / HTTP/1.1\r\n\r\n", 501, "Content-Type: text/plain"},
      {"GET /page.php HTTP/1.1\r\n\r\n", 501, ""},
      {"GET /.htpasswd HTTP/1.1\r\n\r\n", 404, ""},
      {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", 404, ""},
      {"OPTIONS /note.txt HTTP/1.1\r\n\r\n", 200, "DAV: 1"},
      {"HEAD /note.txt HTTP/1.1\r\n\r\n", 200, "Content-Length: 4"},
      {"GET /note.txt HTTP/1.1\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n", 304, ""},
  };
  for (const auto& c : cases) {
    HttpTestClient client(core->boundPort());
    client.send(c.request);
    const auto r = client.read(true);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->code, c.code) << c.request;
    EXPECT_NE(r->head.find(c.expectInHead), std::string::npos) << r->head;
  }
}

TEST_F(Core, OptionsAndBinding) {
  EXPECT_EQ(core->setOption("no_such_thing", "1"), "No such option");
  // The default index list applies when index_files is never set.
  EXPECT_EQ(core->option("index_files"), "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp");
  // The option reads back with the port actually bound, not the 0 that was asked for.
  EXPECT_EQ(core->option("listening_port"), "127.0.0.1:" + std::to_string(core->boundPort()));
  // A second core, given only a callback.
  HttpServerCore other([](const auto&) { return false; });
  // The port already in use, a port above 65535, a non-numeric port, an empty text and an invalid
  // IPv4 address are all refused with the same message.
  for (const std::string& text : {"127.0.0.1:" + std::to_string(core->boundPort()), std::string("70000"),
                                 std::string("80a"), std::string(""), std::string("256.1.1.1:80")}) {
    EXPECT_EQ(other.setOption("listening_port", text), "Cannot bind to port") << text;
  }
  EXPECT_EQ(other.setOption("listening_port", "0"), "");
  EXPECT_NE(other.boundPort(), 0);
}

// A FIFO under the document root is not opened (that would wait for a
// writer on the server's only thread): 404, and everyone else is served.
TEST_F(Core, OnlyRegularFilesAreServedFromTheDocumentRoot) {
  // The second FIFO is the index of "dir", so "/dir/" would open it.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "dir" / "index.html").c_str(), 0600), 0);
  for (const char* path : {"/fifo", "/dir/"}) {
    HttpTestClient client(core->boundPort());
    client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
    const auto r = client.read();
    ASSERT_TRUE(r) << path;
    EXPECT_NE(r->code, 200) << path;
  }
  HttpTestClient other(core->boundPort());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
}

TEST_F(Core, IfNoneMatchDecidesAloneForDocumentRootFiles) {
  writeFile(root / "note.txt", "note");
  HttpTestClient client(core->boundPort());
  client.send("GET /note.txt HTTP/1.1\r\nIf-None-Match: \"0.0\"\r\n"
              "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 200);
  EXPECT_EQ(r->body, "note");
}

// Beyond the connection limit new clients get a 503 and are closed at once;
// once a connection has gone, the next client is served again.
TEST(CoreLimits, ConnectionsBeyondTheLimitAreRefusedWith503) {
  LogCapture log(WARNING);
  // Every request is answered 200, so anything else comes from the core itself.
  HttpServerCore core([](const std::shared_ptr<HttpRequest>& r) {
    sendText(*r, 200, "ok");
    return true;
  });
  ASSERT_EQ(core.setOption("listening_port", "127.0.0.1:0"), "");
  // Allows two open connections.
  core.setMaxConnections(2);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) core.poll(5);
  });
  {
    auto first = std::make_unique<HttpTestClient>(core.boundPort());
    HttpTestClient second(core.boundPort());
    // Both clients stay connected after their answers, which fills the limit.
    for (HttpTestClient* c : {first.get(), &second}) {
      c->send("GET / HTTP/1.1\r\n\r\n");
      ASSERT_TRUE(c->read());
    }
    for (int i = 0; i < 2; ++i) {
      // Refused clients get a 503 without sending anything, and the socket is closed.
      HttpTestClient refused(core.boundPort());
      const auto r = refused.read();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->statusLine, "HTTP/1.1 503 Server Error");
      EXPECT_EQ(r->body, "503 Server Error\n");
      EXPECT_TRUE(refused.closedByServer());
    }
    // Two clients were refused, but the warning is logged only once.
    EXPECT_EQ(log.count("connections open, refusing new ones"), 1u);  // once per episode
    // Closing one client frees a slot once the core notices the close, and the next client is
    // served.
    first.reset();
    EXPECT_TRUE(waitUntil([&] { return core.connectionCount() == 1; }));
    HttpTestClient third(core.boundPort());
    third.send("GET / HTTP/1.1\r\n\r\n");
    const auto r = third.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 200);
  }
  stop = true;
  // Joined before the core goes out of scope.
  poller.join();
}

namespace {

// The child's part of the test below; its exit code tells which check failed.
void acceptWithoutDescriptors() {
  // Logs go to a string so the child can count lines. Each failed check ends the child with its
  // own exit code, and 0 means every check passed.
  std::ostringstream logText;
  setLogStream(&logText);
  setLogConsole(true);
  setLogThreshold(WARNING);
  int64_t nowMs = 1000;
  // The third argument is a millisecond clock moved only by this code. Without a poller thread,
  // each poll pass runs only where it is called.
  HttpServerCore core([](const std::shared_ptr<HttpRequest>&) { return false; }, {}, [&] { return nowMs; });
  if (!core.setOption("listening_port", "127.0.0.1:0").empty()) std::_Exit(10);
  {
    // One whole exchange first: the sanitizers check a type through a pipe
    // the first time they meet it, which needs descriptors the test is about
    // to take away.
    HttpTestClient warmUp(core.boundPort());
    warmUp.send("GET / HTTP/1.1\r\n\r\n");
    bool accepted = false;
    // Polls until the warm-up connection has been seen and then closed. The callback declines and
    // no document root is set, so it gets a 404.
    for (int pass = 0; pass < 1000; ++pass) {  // accepted, answered 404 and closed
      core.poll(10);
      accepted = accepted || core.connectionCount() == 1;
      if (accepted && core.connectionCount() == 0) break;
    }
    if (!warmUp.read()) std::_Exit(9);
    writeLog(WARNING, "descriptors run out from here");
  }
  // 64 descriptors in all, both soft and hard limit.
  const rlimit small{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &small) != 0) std::_Exit(11);
  // Every free descriptor below the limit taken, then two given back.
  std::vector<int> fillers;
  // dup(0) is repeated until it fails with EMFILE, so no descriptor is left free.
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  if (errno != EMFILE || fillers.size() < 3) std::_Exit(12);
  const auto giveBack = [&] {
    ::close(fillers.back());
    fillers.pop_back();
  };
  // Two freed: one for the client's socket, one for the socket the server accepts.
  giveBack();
  giveBack();
  HttpTestClient first(core.boundPort());  // takes one of them
  core.poll(0);                            // the server takes the other
  if (core.connectionCount() != 1 || core.acceptPaused()) std::_Exit(13);

  // The single freed descriptor goes to the client socket, so the server's accept fails and
  // accepting is paused.
  giveBack();
  HttpTestClient second(core.boundPort());  // waits in the backlog: no descriptor left to accept it
  core.poll(0);
  if (!core.acceptPaused() || core.connectionCount() != 1) std::_Exit(14);
  // Once the pause has run out, accept is tried again and fails again. This counts as the same
  // episode, so the log line is not repeated.
  nowMs += HttpServerCore::kAcceptPauseMs;
  core.poll(0);  // tried again, fails again: still the same episode
  if (!core.acceptPaused()) std::_Exit(15);
  const std::string needle = "cannot accept connections (Too many open files)";
  if (occurrences(logText.str(), needle) != 1) std::_Exit(16);

  // While resting the listening socket is left alone, even with a
  // descriptor free again; after the rest the waiting client is taken.
  giveBack();
  // During the pause no accept is tried, even though a descriptor is free.
  for (int i = 0; i < 5; ++i) core.poll(0);
  if (core.connectionCount() != 1) std::_Exit(17);
  // After the pause the waiting client is accepted, giving two connections, and the pause ends.
  nowMs += HttpServerCore::kAcceptPauseMs;
  core.poll(0);
  if (core.acceptPaused() || core.connectionCount() != 2) std::_Exit(18);

  // A new shortage is a new episode with its own log line.
  giveBack();
  // The freed descriptor goes to the third client's socket, so accept fails again and a second log
  // line is written.
  HttpTestClient third(core.boundPort());
  core.poll(0);
  if (!core.acceptPaused() || occurrences(logText.str(), needle) != 2) std::_Exit(19);
  // The stream is detached before _Exit, which runs no destructors.
  setLogStream(nullptr);
  std::_Exit(0);
}

}  // namespace

// Out of descriptors, accept fails: the listening socket rests for a while
// instead of being retried in a busy loop, the trouble is logged once, and
// connections are accepted again when descriptors are free. Run in a child
// process with a small descriptor limit; the poll passes are driven here
// with a clock the test moves.
TEST(CoreLimits, RunningOutOfDescriptorsPausesAcceptingAndLogsOncePerEpisode) {
  // EXPECT_EXIT runs the body in a child process, so the lowered limit and the used-up descriptors
  // never affect the test process itself.
  EXPECT_EXIT(acceptWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}
