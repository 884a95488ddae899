#pragma once
// The request head of HTTP/1.x: finding its end in a receive buffer and
// taking it apart. No sockets here, so every rule is tested and fuzzed directly.
//
// The request limits of every server of the programs (the web page's and the
// metrics port's alike):
// - a head is at most kMaxHeadBytes bytes, blank line included, and has at
//   most kMaxRequestHeaders header lines; a larger one is refused with 431
//   rather than read in part, since a header left out (Content-Length, say)
//   would put the connection out of step with the client;
// - every line ends with CR LF: a bare LF or a lone CR is refused (400), so
//   the server and any proxy in front of it agree where the head ends;
// - a byte below 128 that is neither printable nor CR or LF is refused (400);
// - the request line is "METHOD SP target SP HTTP/d.d" with single spaces,
//   a header line "name: value" with a token as its name (no space before the
//   colon, no folded lines); anything else is refused (400);
// - a body is announced by one Content-Length only: Transfer-Encoding or a
//   second Content-Length is refused (400).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t kMaxHeadBytes = 8192;
inline constexpr std::size_t kMaxRequestHeaders = 64;

struct HeadScan {
  enum class State { kNeedMore, kComplete, kInvalid, kTooLarge };
  State state = State::kNeedMore;
  std::size_t length = 0;  // bytes of the head, blank line included (kComplete only)
};

// The head ends at the first empty line (CR LF CR LF). kInvalid for a bare
// LF, a CR not followed by LF or a control byte; kTooLarge when no end is
// found within kMaxHeadBytes.
HeadScan scanRequestHead(std::string_view buffer);

struct RequestHead {
  std::string method;
  std::string path;         // percent-decoded and collapsed
  std::string httpVersion;  // text after "HTTP/"
  std::string queryString;  // text after the first '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // at most kMaxRequestHeaders
};

struct HeadParse {
  enum class Error { kNone, kBadRequest, kBadVersion, kTooManyHeaders };
  Error error = Error::kNone;
  RequestHead head;
};

// Parses a complete head as found by scanRequestHead (empty lines before the
// request line are skipped). kBadRequest for an unknown method, a malformed
// request line or header line, a path that is neither "/..." nor "*" or that
// decodes to any byte below 0x20, Transfer-Encoding or a second
// Content-Length; kBadVersion for a version "HTTP/d.d" other than 1.0 and
// 1.1; kTooManyHeaders beyond kMaxRequestHeaders header lines.
HeadParse parseRequestHead(std::string_view head);

// The status code that answers a refused head: 400, 431 or 505.
int headErrorStatus(HeadParse::Error error);

// "%" and two hex digits become that byte; everything else ('+' included) stays.
std::string percentDecode(std::string_view text);

// After every '/' or '\' drops the run of '/', '\' and ".." that follows, so
// "/a//b/../c" becomes "/a/b/c" and no path climbs above the root.
std::string collapsePath(std::string_view path);

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (case-insensitive), or nullptr.
const std::string* findHeader(const RequestHeaders& headers, std::string_view name);
