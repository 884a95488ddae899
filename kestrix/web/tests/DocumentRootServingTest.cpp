// The document root as the web server's file route, through the HTTP server
// on a loopback socket: files with ranges and revalidation, directories,
// refused names and kinds of file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DocumentRoot.h"
#include "HttpServerThread.h"
#include "TempDir.h"
#include "HttpTestClient.h"

namespace fs = std::filesystem;

namespace {

// The first callback declines every request, so each one reaches documentRoot.answer through the
// second callback.
class DocumentRootServing : public ::testing::Test {
 protected:
  void SetUp() override {
    // root holds a subdirectory "dir" that the tests fill with an index or a FIFO.
    fs::create_directories(root / "dir");
    documentRoot.setRoot(root.string());
    documentRoot.setIndexFiles("index.html,index.htm");
    server = std::make_unique<HttpServerThread>([](const std::shared_ptr<HttpRequest>&) { return false; },
                                                [this](const HttpRequest& r) { return documentRoot.answer(r); });
  }
  void TearDown() override {
    // The server thread goes first, while the document root and the temporary directory it reads
    // are still alive.
    server.reset();
  }

  void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  TempDir rootDir{"kx-web-root"};
  fs::path root = rootDir.path();
  // A fixed clock keeps the answers the same from run to run.
  DocumentRoot documentRoot{[] { return int64_t{1700000000}; }};
  std::unique_ptr<HttpServerThread> server;
};

}  // namespace

TEST_F(DocumentRootServing, ServesFilesWithRangesAndRevalidation) {
  std::string content;
  // The letters a..z repeat over 30000 bytes, so any slice can be checked with substr.
  for (int i = 0; i < 30000; ++i) content += static_cast<char>('a' + i % 26);
  writeFile(root / "big.css", content);
  HttpTestClient client(server->port());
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

  // The range is inclusive at both ends: 10-19 is 10 bytes, and the header gives the full size
  // 30000.
  client.send("GET /big.css HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n");
  const auto part = client.read();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->statusLine, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(*part->header("Content-Range"), "bytes 10-19/30000");
  EXPECT_EQ(part->body, content.substr(10, 10));

  // An open-ended range runs to the end: bytes 29990 to 29999.
  client.send("GET /big.css HTTP/1.1\r\nRange: bytes=29990-\r\n\r\n");
  const auto tail = client.read();
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->body, content.substr(29990));

  // The matching Etag gets a 304 with an empty body, and the server then closes the connection.
  client.send("GET /big.css HTTP/1.1\r\nIf-None-Match: " + etag + "\r\n\r\n");
  const auto cached = client.read(true);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->code, 304);
  EXPECT_EQ(*cached->header("Content-Length"), "0");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(DocumentRootServing, EdgeCases) {
  writeFile(root / "dir" / "index.html", "<p>index</p>");
  writeFile(root / "page.php", "<?php");
  writeFile(root / ".htpasswd", "secret");
  writeFile(root / "note.txt", "note");
  // An empty expectInHead always matches, because find("") returns 0.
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
    HttpTestClient client(server->port());
    client.send(c.request);
    const auto r = client.read(true);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->code, c.code) << c.request;
    EXPECT_NE(r->head.find(c.expectInHead), std::string::npos) << r->head;
  }
}

// A FIFO under the document root is not opened (that would wait for a
// writer on the server's only thread): 404, and everyone else is served.
TEST_F(DocumentRootServing, OnlyRegularFilesAreServed) {
  writeFile(root / "note.txt", "note");
  // One FIFO stands as a plain file, the other as the index of "dir", so "/dir/" would pick it.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "dir" / "index.html").c_str(), 0600), 0);
  for (const char* path : {"/fifo", "/dir/"}) {
    HttpTestClient client(server->port());
    client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
    const auto r = client.read();
    ASSERT_TRUE(r) << path;
    EXPECT_NE(r->code, 200) << path;
  }
  // A fresh connection after both refusals shows the server is not stuck.
  HttpTestClient other(server->port());
  other.send("GET /note.txt HTTP/1.1\r\n\r\n");
  const auto r = other.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "note");
}

TEST_F(DocumentRootServing, IfNoneMatchDecidesAlone) {
  writeFile(root / "note.txt", "note");
  HttpTestClient client(server->port());
  // "0.0" does not match the file's Etag, so the file is sent, even though the far-future
  // If-Modified-Since alone would give a 304.
  client.send("GET /note.txt HTTP/1.1\r\nIf-None-Match: \"0.0\"\r\n"
              "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n");
  const auto r = client.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 200);
  EXPECT_EQ(r->body, "note");
}
