// The connection state machine alone: bytes in, bytes out, no socket. The
// tests drive it as the server's sessions do: input only while the
// connection wants it, in pieces of at most one receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HttpConnection.h"
#include "HttpResponse.h"
#include "WholeFileAnswer.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBigAnswer = 100000;

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A program callback: "/big" answers 100,000 bytes, "/defer" answers later
// (kept in `deferred`), "/echo" answers method and body, "/huge" more than
// the output may ever hold; everything else is declined.
class Connection : public ::testing::Test {
 protected:
  Connection() {
    services.callback = [this](const std::shared_ptr<HttpRequest>& r) {
      if (r->uri == "/big") {
        sendText(*r, 200, std::string(kBigAnswer, 'x'));
      } else if (r->uri == "/defer") {
        deferred.push_back(r);
        deferAnswer(*r);
      } else if (r->uri == "/echo") {
        sendText(*r, 200, r->method + " [" + r->body + "]");
      } else if (r->uri == "/huge") {
        sendStatus(*r, 200);
        sendHeader(*r, "Content-Length", std::to_string(HttpConnection::kMaxOutputBytes + 1));
        sendBody(*r, std::string(HttpConnection::kMaxOutputBytes + 1, 'h'));
      } else {
        return false;
      }
      return true;
    };
    services.files = [this](const HttpRequest& r) { return wholeFileAnswer(fileDirectory + r.uri); };
  }


  std::shared_ptr<HttpConnection> open() { return std::make_shared<HttpConnection>(services, "127.0.0.1", 4000); }

  // Hands over as much of `bytes` from `at` as the connection wants, one
  // receive at a time; the most output seen waiting.
  static std::size_t feed(HttpConnection& c, const std::string& bytes, std::size_t& at, std::size_t piece = 2048) {
    std::size_t most = c.output().size();
    while (at < bytes.size() && c.wantsInput()) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      c.receive(std::string_view(bytes).substr(at, n));
      at += n;
      most = std::max(most, c.output().size());
    }
    return most;
  }

  // Takes everything the connection has to send, as a reading client would,
  // feeding the rest of `bytes` meanwhile; what was received (or, with
  // `keep` false, only the number of status lines in it).
  static std::string drain(HttpConnection& c, const std::string& bytes, std::size_t& at, std::size_t& most,
                           bool keep = true, std::size_t* statusLines = nullptr) {
    static const std::string kStatus = "HTTP/1.1 200 OK\r\n";
    std::string received;
    std::string carry;  // the end of the last piece, where a status line may begin
    for (;;) {
      most = std::max(most, feed(c, bytes, at));
      c.pump();
      if (c.output().empty()) break;
      most = std::max(most, c.output().size());
      if (keep) received += c.output();
      if (statusLines != nullptr) {
        carry += c.output();
        *statusLines += count(carry, kStatus);
        carry.erase(0, carry.size() - std::min(carry.size(), kStatus.size() - 1));
      }
      c.consumeOutput(c.output().size());
    }
    return received;
  }

  HttpConnection::Services services;
  std::string fileDirectory = "/nonexistent";
  std::vector<std::shared_ptr<HttpRequest>> deferred;
};

}  // namespace

// A client pipelines hundreds of requests for a large answer and never
// reads: the connection stops taking requests (and wanting input) once the
// waiting output passes the bound, and goes on when the client reads.
TEST_F(Connection, ANeverReadingPipeliningClientKeepsTheOutputBounded) {
  std::string requests;
  for (int i = 0; i < 200; ++i) requests += "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
  auto c = open();
  std::size_t at = 0;
  const std::size_t most = feed(*c, requests, at);
  EXPECT_FALSE(c->wantsInput());
  EXPECT_LT(at, 2 * 2048 + HttpConnection::kPauseOutputBytes / kBigAnswer * 40);  // the rest stays with the sender
  EXPECT_LE(most, HttpConnection::kPauseOutputBytes + kBigAnswer + 200);
  for (int pass = 0; pass < 100; ++pass) c->pump();  // passes without reading change nothing
  EXPECT_FALSE(c->wantsInput());
  EXPECT_LE(c->output().size(), HttpConnection::kPauseOutputBytes + kBigAnswer + 200);

  std::size_t drained = 0;
  std::size_t answers = 0;
  drain(*c, requests, at, drained, false, &answers);
  EXPECT_EQ(at, requests.size());
  EXPECT_EQ(answers, 200u);
  EXPECT_LE(drained, HttpConnection::kPauseOutputBytes + kBigAnswer + 200);
  EXPECT_TRUE(c->wantsInput());
  // The storage the flood needed is given back.
  EXPECT_LE(c->outputCapacity(), HttpConnection::kPauseOutputBytes);
}

// The same byte stream gives the same answers however it is cut into
// receives: pipelined, byte by byte, or in pieces of any size.
TEST_F(Connection, PipelinedAndPartialRequestsGiveTheSameAnswers) {
  const std::string stream =
      "GET /echo?q=1 HTTP/1.1\r\n\r\n"
      "POST /echo HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world"
      "HEAD /echo HTTP/1.1\r\n\r\n"
      "POST /echo HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
      "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n"
      "GET /echo HTTP/1.1\r\n\r\n";  // after the close: never answered
  const std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: keep-alive\r\n\r\nGET []"
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 18\r\nConnection: keep-alive\r\n\r\n"
      "POST [hello world]"
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: keep-alive\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: keep-alive\r\n\r\nPOST []"
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\nGET []";
  std::mt19937 random(7);
  for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{13}, std::size_t{0}}) {
    auto c = open();
    std::string received;
    std::size_t at = 0;
    while (at < stream.size() && !c->finished()) {
      const std::size_t n = std::min(piece != 0 ? piece : 1 + random() % 40, stream.size() - at);
      c->receive(std::string_view(stream).substr(at, n));
      at += n;
      received += c->output();
      c->consumeOutput(c->output().size());
    }
    EXPECT_EQ(received, expected) << "pieces of " << piece;
    EXPECT_TRUE(c->finished());
  }
}

// A deferred answer holds the requests behind it; they are answered in
// order once it is finished.
TEST_F(Connection, ADeferredAnswerHoldsTheRequestsBehindIt) {
  auto c = open();
  c->receive("GET /defer HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(c->output(), "");
  EXPECT_FALSE(c->wantsInput());
  c->pump();
  EXPECT_EQ(c->output(), "");

  sendText(*deferred[0], 200, "late");
  finishDeferredAnswer(*deferred[0]);
  const std::string out(c->output());
  ASSERT_NE(out.find("late"), std::string::npos);
  EXPECT_GT(out.find("GET []"), out.find("late"));
  EXPECT_TRUE(c->wantsInput());

  // A deferred request whose handler finishes without an answer gets the
  // server's error instead of leaving the client waiting.
  auto silent = open();
  silent->receive("GET /defer HTTP/1.1\r\n\r\n");
  finishDeferredAnswer(*deferred[1]);
  EXPECT_EQ(std::string(silent->output()).substr(0, 25), "HTTP/1.1 500 Server Error");
  EXPECT_FALSE(silent->wantsInput());
}

// 100 Continue is only sent for a head that passed its checks; a bad or too
// large Content-Length gets its error alone.
TEST_F(Connection, ExpectContinueOnlyAfterTheHeadPassedItsChecks) {
  const struct {
    std::string head;
    std::string output;
  } cases[] = {
      {"POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n",
       "HTTP/1.1 100 Continue\r\n\r\n"},
      {"POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4x\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 16\r\nContent-Type: text/plain\r\n\r\n400 Bad Request\n"},
      {"POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n",
       "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 29\r\nContent-Type: text/plain\r\n\r\n"
       "413 Request Entity Too Large\n"},
      {"POST /echo HTTP/9.9\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n",
       "HTTP/1.1 505 Server Error\r\nContent-Length: 17\r\nContent-Type: text/plain\r\n\r\n505 Server Error\n"},
  };
  for (const auto& k : cases) {
    auto c = open();
    c->receive(k.head);
    EXPECT_EQ(c->output(), k.output) << k.head;
  }
}

// A head outside the request limits gets its status and the connection
// ends, however the bytes arrive.
TEST_F(Connection, HeadsOutsideTheRequestLimitsGetTheirStatus) {
  std::string manyHeaders = "GET /echo HTTP/1.1\r\n";
  for (std::size_t i = 0; i <= kMaxRequestHeaders; ++i) manyHeaders += "A: b\r\n";
  const struct {
    std::string bytes;
    std::string statusLine;
  } cases[] = {
      {"GET /echo HTTP/1.1\n\n", "HTTP/1.1 400 Bad Request"},
      {"GET /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /echo HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /echo HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
      {manyHeaders + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /echo HTTP/2.0\r\n\r\n", "HTTP/1.1 505 Server Error"},
  };
  for (const auto& k : cases) {
    for (const std::size_t piece : {k.bytes.size(), std::size_t{1}, std::size_t{2048}}) {
      auto c = open();
      for (std::size_t at = 0; at < k.bytes.size() && c->wantsInput(); at += piece) {
        c->receive(std::string_view(k.bytes).substr(at, piece));
      }
      const std::string out(c->output());
      EXPECT_EQ(out.substr(0, out.find("\r\n")), k.statusLine) << k.bytes.substr(0, 60) << " in pieces of " << piece;
      c->consumeOutput(out.size());
      EXPECT_TRUE(c->finished());
    }
  }
}

// The answer to HEAD ends at its headers, Content-Length included, so the
// next answer on the connection starts where the client expects it.
TEST_F(Connection, HeadAnswersEndAtTheirHeaders) {
  auto c = open();
  c->receive("HEAD /big HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
  EXPECT_EQ(c->output(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\nConnection: keep-alive\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: keep-alive\r\n\r\nGET []");
}

// An answer that cannot be appended whole ends the connection after what was
// queued before it, instead of going on with bytes missing.
TEST_F(Connection, AnAppendThatCannotBeMadeEndsTheConnection) {
  auto c = open();
  c->receive("GET /echo HTTP/1.1\r\n\r\nGET /huge HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
  const std::string out(c->output());
  EXPECT_EQ(count(out, "GET []"), 1u);
  EXPECT_EQ(out.find("hhhh"), std::string::npos);
  EXPECT_FALSE(c->wantsInput());
  c->consumeOutput(out.size());
  EXPECT_TRUE(c->finished());
}

// A file is read in while little output waits, so a client that does not
// read holds only a few pieces of it.
TEST_F(Connection, FileStreamingAppendsOnlyWhileTheOutputIsSmall) {
  const TempDir rootDir("kx-conn-root");
  const fs::path root = rootDir.path();
  std::string content(1 << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(root / "big.txt", std::ios::binary) << content;
  fileDirectory = root.string();

  auto c = open();
  c->receive("GET /big.txt HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
  for (int pass = 0; pass < 1000; ++pass) c->pump();
  EXPECT_LE(c->output().size(), 5 * HttpConnection::kFileChunk + 512);
  std::size_t at = 0;
  std::size_t most = 0;
  const std::string received = drain(*c, "", at, most);
  const std::size_t bodyStart = received.find("\r\n\r\n") + 4;
  EXPECT_EQ(received.substr(bodyStart, content.size()), content);
  EXPECT_EQ(received.substr(bodyStart + content.size(), 15), "HTTP/1.1 200 OK");
  EXPECT_LE(most, 5 * HttpConnection::kFileChunk + 512);
}
