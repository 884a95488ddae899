#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpResponse.h"
#include "HttpServerCore.h"
#include "HttpTestClient.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A core on a free loopback port, polled by its own thread as in the program.
// The callback answers "/echo" with what it saw and declines everything else.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    core = std::make_unique<HttpServerCore>(
        [this](const std::shared_ptr<HttpRequest>& r) { return callback(r); }, [this] { return now.load(); });
    ASSERT_EQ(core->setOption("listening_port", "127.0.0.1:0"), "");
    root = fs::temp_directory_path() / ("kx-web-root-" + std::to_string(::getpid()));
    fs::create_directories(root / "dir");
    ASSERT_EQ(core->setOption("document_root", root.string()), "");
    thread = std::thread([this] {
      while (!stop) core->poll(5);
    });
  }
  void TearDown() override {
    stop = true;
    thread.join();
    core.reset();
    fs::remove_all(root);
  }

  bool callback(const std::shared_ptr<HttpRequest>& r) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(*r);
    }
    if (r->uri != "/echo") return false;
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

  std::atomic<int64_t> now{1700000000};
  std::unique_ptr<HttpServerCore> core;
  std::thread thread;
  std::atomic<bool> stop{false};
  fs::path root;
  std::mutex mutex;
  std::vector<HttpRequest> seen;
};

}  // namespace

TEST_F(Core, AnswersAndKeepsAnHttp11ConnectionForPipelinedRequests) {
  HttpTestClient client(core->boundPort());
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

TEST_F(Core, Http10WithoutKeepAliveIsClosedAfterTheAnswer) {
  HttpTestClient client(core->boundPort());
  client.send("GET /echo HTTP/1.0\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->header("Connection"), "close");
  EXPECT_TRUE(client.closedByServer());

  HttpTestClient kept(core->boundPort());
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
  kept.send("GET /echo HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
  ASSERT_TRUE(kept.read());
}

TEST_F(Core, BodyInSegmentsIsHandedOverOnlyWhenComplete) {
  HttpTestClient client(core->boundPort());
  client.send("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123");
  client.send("45");
  // Both segments have been taken in once a second connection is served.
  HttpTestClient other(core->boundPort());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
  EXPECT_EQ(seenCount(), 1u);
  client.send("6789");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST /echo ? [0123456789]");
}

TEST_F(Core, ExpectContinueIsAnsweredBeforeTheBody) {
  HttpTestClient client(core->boundPort());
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
  client.send("GET /" + std::string(HttpServerCore::kMaxHeadBytes - 5, 'a'));
  HttpTestClient other(core->boundPort());
  other.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.read());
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
  now += 30;
  HttpTestClient probe(core->boundPort());  // a pass after the clock moved
  probe.send("GET /echo HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(probe.read());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 2; }));
  now += 1;
  EXPECT_TRUE(client.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 1; }));
  now += 30;
  EXPECT_TRUE(probe.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return core->connectionCount() == 0; }));
}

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
  EXPECT_EQ(core->option("index_files"), "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp");
  EXPECT_EQ(core->option("listening_port"), "127.0.0.1:" + std::to_string(core->boundPort()));
  HttpServerCore other([](const auto&) { return false; });
  for (const std::string& text : {"127.0.0.1:" + std::to_string(core->boundPort()), std::string("70000"),
                                 std::string("80a"), std::string(""), std::string("256.1.1.1:80")}) {
    EXPECT_EQ(other.setOption("listening_port", text), "Cannot bind to port") << text;
  }
  EXPECT_EQ(other.setOption("listening_port", "0"), "");
  EXPECT_NE(other.boundPort(), 0);
}
