/*
 * Checks the parser and the answer builder without sockets. Each parser case runs twice, fed whole
 * and then one byte per call, and must reach the same result, status and path either way. Each
 * answer case feeds a head and builds the answer with a scrape. It then checks the status line and
 * the Connection header, whether the scrape text appears, and that the body length matches
 * Content-Length.
 */
#include <gtest/gtest.h>

#include <string>

#include "MetricsHttpAnswer.h"
#include "MetricsRequestParser.h"

namespace {

using Result = MetricsRequestParser::Result;

// One parser case: a label for failure messages, the bytes, the expected result, and the status or
// path, which are checked only for Bad or Good.
struct ParseCase {
  const char* what;
  std::string bytes;
  Result result;
  int status;        // for Bad
  const char* path;  // for Good
};

class MetricsRequestParserTest : public ::testing::TestWithParam<ParseCase> {};

// Whole, and then one byte at a time: the answer must not depend on how the
// bytes arrive.
TEST_P(MetricsRequestParserTest, ParsesWholeAndByteByByte) {
  const ParseCase& c = GetParam();
  MetricsRequestParser whole;
  EXPECT_EQ(whole.feed(c.bytes), c.result) << c.what;
  MetricsRequestParser bytes;
  // Each call gets a single byte, so every split point, including the one between CR and LF, is
  // crossed.
  for (const char b : c.bytes) bytes.feed(std::string(1, b));
  EXPECT_EQ(bytes.result(), c.result) << c.what;
  if (c.result == Result::Bad) {
    EXPECT_EQ(whole.errorStatus(), c.status) << c.what;
    EXPECT_EQ(bytes.errorStatus(), c.status) << c.what;
  }
  if (c.result == Result::Good) {
    EXPECT_EQ(whole.path(), c.path) << c.what;
    EXPECT_EQ(bytes.path(), c.path) << c.what;
  }
}

// "bytes after the head are not read" reaches Good at the LF of the empty line. Its trailing bare
// LFs would otherwise give 400; they are ignored whether fed whole or by feeds that return at
// once.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsRequestParserTest,
    ::testing::Values(
        ParseCase{"Prometheus' scrape", "GET /metrics HTTP/1.1\r\nHost: a:9\r\nAccept: text/plain;version=0.0.4\r\n\r\n",
                  Result::Good, 0, "/metrics"},
        ParseCase{"HTTP/1.0 without headers", "GET /metrics HTTP/1.0\r\n\r\n", Result::Good, 0, "/metrics"},
        ParseCase{"query string cut off", "GET /metrics?x=1 HTTP/1.1\r\n\r\n", Result::Good, 0, "/metrics"},
        ParseCase{"Content-Length 0 is no body", "GET /metrics HTTP/1.1\r\nContent-Length:  0 \r\n\r\n",
                  Result::Good, 0, "/metrics"},
        ParseCase{"head not complete yet", "GET /metrics HTTP/1.1\r\nHost: a\r\n", Result::NeedMore, 0, ""},
        ParseCase{"bytes after the head are not read", "GET / HTTP/1.1\r\n\r\ngarbage\n\n", Result::Good, 0, "/"},
        ParseCase{"bare LF", "GET /metrics HTTP/1.1\n\n", Result::Bad, 400, ""},
        ParseCase{"CR without LF", "GET /metrics HTTP/1.1\rX", Result::Bad, 400, ""},
        ParseCase{"two spaces", "GET  /metrics HTTP/1.1\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"no version", "GET /metrics\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"target not a path", "GET metrics HTTP/1.1\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"method not a token", "G(T /metrics HTTP/1.1\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"malformed version", "GET /metrics HTTP/11\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"HTTP/2", "GET /metrics HTTP/2.0\r\n\r\n", Result::Bad, 505, ""},
        ParseCase{"NUL in the line", std::string("GET /met\0rics HTTP/1.1\r\n\r\n", 26), Result::Bad, 400, ""},
        ParseCase{"header without colon", "GET /metrics HTTP/1.1\r\nHost\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"space before the colon", "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"folded header line", "GET /metrics HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"a body", "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", Result::Bad, 400, ""},
        ParseCase{"chunked body", "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Result::Bad, 400, ""},
        ParseCase{"head over the limit",
                  "GET /metrics HTTP/1.1\r\nX: " + std::string(MetricsRequestParser::kMaxHeadBytes, 'a') + "\r\n\r\n",
                  Result::Bad, 431, ""},
        ParseCase{"too many headers", [] {
                    std::string s = "GET /metrics HTTP/1.1\r\n";
                    // The loop runs kMaxHeaders + 1 times, 65 headers, so the last one gives 431.
                    for (std::size_t i = 0; i <= MetricsRequestParser::kMaxHeaders; ++i) s += "A: b\r\n";
                    return s + "\r\n";
                  }(),
                  Result::Bad, 431, ""}));

// One answer case: the request head, the expected status line, and whether the scrape text must be
// in the body.
struct AnswerCase {
  const char* request;
  const char* statusLine;
  bool scrapeInBody;
};

class MetricsHttpAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MetricsHttpAnswerTest, AnswersByMethodAndPath) {
  MetricsRequestParser parser;
  parser.feed(GetParam().request);
  int scrapes = 0;
  const std::string answer = metricsHttpAnswer(parser, [&scrapes] {
    ++scrapes;
    return std::string("# HELP a A.\n# TYPE a gauge\na 1\n");
  });
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), GetParam().statusLine) << GetParam().request;
  EXPECT_NE(answer.find("\r\nConnection: close\r\n\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("a 1\n") != std::string::npos, GetParam().scrapeInBody);
  // The body is as long as Content-Length says (HEAD: GET's length, no body).
  const std::size_t bodyAt = answer.find("\r\n\r\n") + 4;
  const std::size_t lengthAt = answer.find("Content-Length: ") + 16;
  // stoul stops at the CR after the digits.
  const std::size_t length = std::stoul(answer.substr(lengthAt));
  // For HEAD nothing follows the blank line, though Content-Length states GET's length.
  if (std::string(GetParam().request).rfind("HEAD", 0) == 0) {
    EXPECT_EQ(answer.size(), bodyAt);
  } else {
    EXPECT_EQ(answer.size() - bodyAt, length);
  }
}

// The HTTP/3.0 head fails with 505 and the head without a version fails with 400. Both statuses
// come from the parser, not from method or path.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsHttpAnswerTest,
    ::testing::Values(AnswerCase{"GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", true},
                      AnswerCase{"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", false},
                      AnswerCase{"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", false},
                      AnswerCase{"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", false},
                      AnswerCase{"GET /metrics HTTP/3.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", false},
                      AnswerCase{"GET /metrics\r\n\r\n", "HTTP/1.1 400 Bad Request", false}));

// With an empty scrape, the 200 answer still carries the metrics content type.
TEST(MetricsHttpAnswerTest, ScrapeAnswerHasThePrometheusContentType) {
  MetricsRequestParser parser;
  parser.feed("GET /metrics HTTP/1.1\r\n\r\n");
  const std::string answer = metricsHttpAnswer(parser, [] { return std::string(); });
  EXPECT_NE(answer.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos);
}

}  // namespace
