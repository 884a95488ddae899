/*
 * Tests the request-head code in two stages. scanRequestHead looks at a growing buffer and either
 * finds where the head ends, asks to wait, or refuses it for stray line ends, control bytes or
 * size. parseRequestHead then splits a complete head into method, decoded and collapsed path, raw
 * query, version and headers. It reports failures as HeadParse::Error values, which
 * headErrorStatus turns into status codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "HttpHeadParser.h"

using State = HeadScan::State;

TEST(HeadScan, FindsTheEndOfTheHeadOrAsksForMore) {
  struct Case {
    std::string buffer;
    State state;
    std::size_t length;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nrest", State::kComplete, 27},
      {"GET / HTTP/1.1\n\nbody", State::kInvalid, 0},                // a bare LF
      {"GET / HTTP/1.1\r\nHost: x\n\r\n", State::kInvalid, 0},     // a bare LF before the blank line
      {"GET / HTTP/1.1\r\nHost: x\rX\r\n\r\n", State::kInvalid, 0},  // a CR alone
      {"GET / HTTP/1.1\r\nHost: x\r\n", State::kNeedMore, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r", State::kNeedMore, 0},
      {"", State::kNeedMore, 0},
      {"GET / HTTP/1.1\r\nX: \x01\r\n\r\n", State::kInvalid, 0},
      {"GET / HTTP/1.1\r\nX:\ta\r\n\r\n", State::kInvalid, 0},  // a tab is not printable
      {"GET /\xc3\xa9 HTTP/1.1\r\n\r\n", State::kComplete, 20},  // bytes above 127 pass
  };
  // The length counts bytes through the blank line and leaves the rest of the buffer out: 16 for
  // the request line, 9 for "Host: x\r\n" and 2 for the blank line give 27. It is 0 in each case
  // here that is not kComplete.
  for (const auto& c : cases) {
    const HeadScan scan = scanRequestHead(c.buffer);
    EXPECT_EQ(scan.state, c.state) << c.buffer;
    EXPECT_EQ(scan.length, c.length) << c.buffer;
  }
}

// A head may take kMaxHeadBytes, blank line included, and not one byte more,
// whether or not its end has arrived.
TEST(HeadScan, AHeadBeyondTheLimitIsTooLarge) {
  const std::string start = "GET / HTTP/1.1\r\nX: ";
  // fits is 19 bytes of start, kMaxHeadBytes minus 23 letters, and 4 bytes of line ends, exactly
  // kMaxHeadBytes in all; over has one letter more.
  const std::string fits = start + std::string(kMaxHeadBytes - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), kMaxHeadBytes);
  EXPECT_EQ(scanRequestHead(fits).state, State::kComplete);
  const std::string over = start + std::string(kMaxHeadBytes - start.size() - 3, 'a') + "\r\n\r\n";
  EXPECT_EQ(scanRequestHead(over).state, State::kTooLarge);
  // Cut at the limit, over has no end yet and could still fit, so it is waited on. One byte past
  // the limit is refused before its end arrives.
  EXPECT_EQ(scanRequestHead(over.substr(0, kMaxHeadBytes)).state, State::kNeedMore);
  EXPECT_EQ(scanRequestHead(over.substr(0, kMaxHeadBytes + 1)).state, State::kTooLarge);
}

TEST(HeadParse, TakesTheRequestLineQueryAndHeadersApart) {
  // The empty line before the request line is skipped, and the spaces around the Content-Length
  // value are trimmed.
  const HeadParse p = parseRequestHead(
      "\r\nPOST /a%20b/c.json?x=1&y=%20 HTTP/1.1\r\nHost: example\r\nContent-Length:  12 \r\nX-Empty:\r\n\r\n");
  ASSERT_EQ(p.error, HeadParse::Error::kNone);
  EXPECT_EQ(p.head.method, "POST");
  EXPECT_EQ(p.head.path, "/a b/c.json");
  EXPECT_EQ(p.head.queryString, "x=1&y=%20");  // the query is passed on undecoded
  EXPECT_EQ(p.head.httpVersion, "1.1");
  ASSERT_EQ(p.head.headers.size(), 3u);
  EXPECT_EQ(p.head.headers[0], (std::pair<std::string, std::string>{"Host", "example"}));
  EXPECT_EQ(p.head.headers[1], (std::pair<std::string, std::string>{"Content-Length", "12"}));
  EXPECT_EQ(p.head.headers[2], (std::pair<std::string, std::string>{"X-Empty", ""}));
  // findHeader compares names without regard to case and returns a pointer to the value, or
  // nullptr when no header matches.
  ASSERT_NE(findHeader(p.head.headers, "content-length"), nullptr);
  EXPECT_EQ(*findHeader(p.head.headers, "HOST"), "example");
  EXPECT_EQ(findHeader(p.head.headers, "Cookie"), nullptr);
}

TEST(HeadParse, RejectsBadHeadsAndVersions) {
  using E = HeadParse::Error;
  struct Case {
    std::string head;
    E error;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", E::kNone},
      {"OPTIONS * HTTP/1.1\r\n\r\n", E::kNone},
      {"MKCOL /d HTTP/1.1\r\n\r\n", E::kNone},
      {"PATCH / HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"get / HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET / FTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET /\r\n\r\n", E::kBadRequest},
      {"GET index.html HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET /a%00b HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET /a%0d%0aSet-Cookie:x HTTP/1.1\r\n\r\n", E::kBadRequest},  // any decoded byte below 0x20
      {"GET /%09 HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET /%1F HTTP/1.1\r\n\r\n", E::kBadRequest},
      {"GET /%20%7f%c3%a9 HTTP/1.1\r\n\r\n", E::kNone},
      {"GET / HTTP/2.0\r\n\r\n", E::kBadVersion},
      {"GET / HTTP/1.2\r\n\r\n", E::kBadVersion},
      {"GET / HTTP/\r\n\r\n", E::kBadRequest},
      {"GET / HTTP/11\r\n\r\n", E::kBadRequest},
      {"GET  / HTTP/1.1\r\n\r\n", E::kBadRequest},  // two spaces
      {"GET / HTTP/1.1 \r\n\r\n", E::kBadRequest},
      {"\r\n\r\n", E::kBadRequest},
      {"GET / HTTP/1.1\r\nHost\r\n\r\n", E::kBadRequest},              // no colon
      {"GET / HTTP/1.1\r\n: x\r\n\r\n", E::kBadRequest},                // no name
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", E::kBadRequest},           // a space before the colon
      {"GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", E::kBadRequest},       // a folded line
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", E::kBadRequest},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n", E::kBadRequest},
  };
  // Methods must match exactly, case included, against a set that takes GET, OPTIONS and MKCOL but
  // not PATCH. A well-formed version other than 1.0 or 1.1 gives kBadVersion and a malformed one
  // gives kBadRequest. A chunked body, or a Content-Length repeated in any case, refuses the head.
  for (const auto& c : cases) EXPECT_EQ(parseRequestHead(c.head).error, c.error) << c.head;
}

// kMaxRequestHeaders header lines are taken; one more refuses the head
// instead of leaving a header out.
TEST(HeadParse, RefusesMoreHeadersThanTheLimit) {
  std::string head = "GET / HTTP/1.1\r\n";
  // The headers are named H0 up to H(kMaxRequestHeaders - 1), each on its own line, so the last
  // one kept shows that none was dropped.
  for (std::size_t i = 0; i < kMaxRequestHeaders; ++i) head += "H" + std::to_string(i) + ": v\r\n";
  const HeadParse full = parseRequestHead(head + "\r\n");
  ASSERT_EQ(full.error, HeadParse::Error::kNone);
  ASSERT_EQ(full.head.headers.size(), kMaxRequestHeaders);
  EXPECT_EQ(full.head.headers.back().first, "H" + std::to_string(kMaxRequestHeaders - 1));
  const HeadParse over = parseRequestHead(head + "Last: v\r\n\r\n");
  EXPECT_EQ(over.error, HeadParse::Error::kTooManyHeaders);
  EXPECT_EQ(headErrorStatus(over.error), 431);
}

TEST(HeadParse, DecodesThenCollapsesThePath) {
  struct Case {
    std::string uri;
    std::string path;
  } cases[] = {
      {"/a//b/../c", "/a/b/c"},
      {"/%2e%2e/x", "/x"},
      {"/..%2f..%2fetc/passwd", "/etc/passwd"},
      {"/a\\..\\b", "/a\\b"},
      {"/a/b..c/", "/a/b..c/"},
      {"/a+b%41%zz%4", "/a+bA%zz%4"},
      {"/img/./x.png", "/img/./x.png"},
      {"///", "/"},
  };
  // Escapes are decoded before the path is collapsed, so an encoded ".." or "/" is treated like a
  // written one. By the expected paths, a ".." segment is dropped without taking the segment
  // before it, runs of slashes merge, "." stays, and malformed escapes and "+" are kept as
  // written.
  for (const auto& c : cases) {
    const HeadParse p = parseRequestHead("GET " + c.uri + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(p.head.path, c.path) << c.uri;
  }
}
