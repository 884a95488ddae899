#pragma once
// The request head of HTTP/1.x: finding its end in a receive buffer and
// taking it apart. No sockets here, so every rule is tested and fuzzed directly.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t kMaxRequestHeaders = 30;

struct HeadScan {
  enum class State { kNeedMore, kComplete, kInvalid };
  State state = State::kNeedMore;
  std::size_t length = 0;  // bytes of the head, blank line included (kComplete only)
};

// The head ends after the first LF followed by LF or by CR LF. A byte below
// 128 that is neither printable nor CR or LF makes the head invalid.
HeadScan scanRequestHead(std::string_view buffer);

struct RequestHead {
  std::string method;
  std::string path;         // percent-decoded and collapsed
  std::string httpVersion;  // text after "HTTP/"
  std::string queryString;  // text after the first '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // the first kMaxRequestHeaders
};

struct HeadParse {
  enum class Error { kNone, kBadRequest, kBadVersion };
  Error error = Error::kNone;
  RequestHead head;
};

// Parses a complete head as found by scanRequestHead. kBadRequest for an
// unknown method, a protocol not starting with "HTTP/", a path that is neither
// "/..." nor "*" or that decodes to any byte below 0x20; kBadVersion for a version
// other than 1.0 and 1.1.
HeadParse parseRequestHead(std::string_view head);

// "%" and two hex digits become that byte; everything else ('+' included) stays.
std::string percentDecode(std::string_view text);

// After every '/' or '\' drops the run of '/', '\' and ".." that follows, so
// "/a//b/../c" becomes "/a/b/c" and no path climbs above the root.
std::string collapsePath(std::string_view path);

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (case-insensitive), or nullptr.
const std::string* findHeader(const RequestHeaders& headers, std::string_view name);
