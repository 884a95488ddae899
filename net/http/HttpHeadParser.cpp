/*
 * Finds where a request head ends in a receive buffer, then splits it into the request line and
 * header lines, checking each against the limits stated in the header file. scanRequestHead runs
 * first over the raw bytes and makes sure every line ends in CR LF, so takeLine and
 * parseRequestHead can rely on that. The path is percent-decoded before it is collapsed, so an
 * encoded "%2e%2e" or "%2f" is collapsed like a literal one, and the decoded result is then
 * checked for control bytes. headErrorStatus maps a refusal to the status code that answers it.
 */
#include "HttpHeadParser.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "HttpText.h"

namespace {

constexpr std::array<std::string_view, 9> kMethods = {"GET",     "POST",    "HEAD",     "CONNECT", "PUT",
                                                      "DELETE",  "OPTIONS", "PROPFIND", "MKCOL"};

// -1 marks a non-hex character; percentDecode checks both digits for this before it decodes
// either.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The token characters of header names.
bool isTokenChar(char c) {
  // The cast keeps bytes above 127 from reaching isalnum as negative values, which would be
  // undefined.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The rest of the current line (up to CR LF, which the scan made sure ends
// every line); moves past its line ending.
std::string_view takeLine(std::string_view& rest) {
  // With no CR LF left, the whole remainder is the line and rest becomes empty.
  const std::size_t end = rest.find("\r\n");
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  return line;
}

// "METHOD SP target SP HTTP/d.d": false when the line has another shape.
bool splitRequestLine(std::string_view line, RequestHead& h, std::string_view& uri) {
  // Exactly two spaces are allowed: for "GET /a HTTP/1.1", first is 3 and second is 6, so uri is
  // "/a". A leading space leaves an empty method, which the method check refuses.
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
  h.method = std::string(line.substr(0, first));
  uri = line.substr(first + 1, second - first - 1);
  const std::string_view protocol = line.substr(second + 1);
  if (protocol.size() != 8 || protocol.substr(0, 5) != "HTTP/" || !isDigit(protocol[5]) || protocol[6] != '.' ||
      !isDigit(protocol[7])) {
    return false;
  }
  h.httpVersion = std::string(protocol.substr(5));
  return true;
}

// One "name: value" line into the headers; the error that refuses the head
// otherwise.
HeadParse::Error takeHeader(std::string_view line, RequestHeaders& headers) {
  using Error = HeadParse::Error;
  // The count is checked before adding, so the 65th header line refuses the head (431) rather than
  // being stored.
  if (headers.size() == kMaxRequestHeaders) return Error::kTooManyHeaders;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Error::kBadRequest;
  const std::string_view name = line.substr(0, colon);
  // Also refuses a folded line and a space before the colon.
  if (!isToken(name) || equalsIgnoreCase(name, "Transfer-Encoding")) return Error::kBadRequest;
  // A repeated Content-Length is refused even when both carry the same value.
  if (equalsIgnoreCase(name, "Content-Length") && findHeader(headers, name) != nullptr) return Error::kBadRequest;
  // The value loses its surrounding spaces and tabs; the name keeps the case it was sent with.
  headers.emplace_back(std::string(name), std::string(trimmed(line.substr(colon + 1))));
  return Error::kNone;
}

}  // namespace

HeadScan scanRequestHead(std::string_view buffer) {
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    // The limit is checked before the byte at that index, so a head whose final LF is byte 8192 is
    // still complete. A full 8192-byte buffer with no end returns kNeedMore, and the next scan
    // over a longer buffer reports kTooLarge.
    if (i == kMaxHeadBytes) return {HeadScan::State::kTooLarge, 0};
    const auto c = static_cast<unsigned char>(buffer[i]);
    // Bytes of 128 and above pass, so UTF-8 text in a path or value is allowed. A tab is not
    // printable, so it is refused too.
    if (c < 128 && c != '\r' && c != '\n' && !std::isprint(c)) return {HeadScan::State::kInvalid, 0};
    // A CR as the last byte is allowed, because its LF may arrive in the next read and is checked
    // when the buffer is scanned again.
    if (c == '\r' && i + 1 < buffer.size() && buffer[i + 1] != '\n') return {HeadScan::State::kInvalid, 0};
    if (c != '\n') continue;
    if (i == 0 || buffer[i - 1] != '\r') return {HeadScan::State::kInvalid, 0};
    // For "GET / HTTP/1.1\r\n\r\n" the final LF is at index 17, so the length is 18, blank line
    // included.
    if (i >= 3 && buffer[i - 2] == '\n' && buffer[i - 3] == '\r') return {HeadScan::State::kComplete, i + 1};
  }
  return {};
}

// A decoded '%' is not read again: "%2541" becomes "%41", not "A". A '%' with fewer than two hex
// digits after it stays literal.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ".." is dropped only directly after a separator run, so "a..b" is kept, "/..x" becomes "/x", and
// "/a/.." becomes "/a/".
std::string collapsePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i++];
    out.push_back(c);
    if (c != '/' && c != '\\') continue;
    while (i < path.size()) {
      if (path[i] == '/' || path[i] == '\\') {
        ++i;
      } else if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.') {
        i += 2;
      } else {
        break;
      }
    }
  }
  return out;
}

HeadParse parseRequestHead(std::string_view head) {
  HeadParse result;
  std::string_view rest = head;
  while (rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);

  RequestHead& h = result.head;
  std::string_view uri;
  const bool wellFormed = splitRequestLine(takeLine(rest), h, uri);
  // Methods are compared case-sensitively, so "get" is refused.
  if (!wellFormed || std::find(kMethods.begin(), kMethods.end(), h.method) == kMethods.end()) {
    result.error = HeadParse::Error::kBadRequest;
    return result;
  }

  while (!rest.empty()) {
    const std::string_view line = takeLine(rest);
    if (line.empty()) break;  // blank line: end of the headers
    result.error = takeHeader(line, h.headers);
    if (result.error != HeadParse::Error::kNone) return result;
  }

  // The query is split off before decoding, so "%3F" stays in the path as '?', and the query
  // string is kept undecoded.
  const std::size_t question = uri.find('?');
  if (question != std::string_view::npos) h.queryString = std::string(uri.substr(question + 1));
  h.path = collapsePath(percentDecode(uri.substr(0, question)));

  // A decoded control byte (NUL, CR, LF, ...) has no place in a file name or
  // a header built from the path.
  const bool controlByte =
      std::any_of(h.path.begin(), h.path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  const bool pathOk = (h.path == "*" || (!h.path.empty() && h.path.front() == '/')) && !controlByte;
  if (!pathOk) {
    result.error = HeadParse::Error::kBadRequest;
  } else if (h.httpVersion != "1.0" && h.httpVersion != "1.1") {
    result.error = HeadParse::Error::kBadVersion;
  }
  return result;
}

int headErrorStatus(HeadParse::Error error) {
  switch (error) {
    case HeadParse::Error::kBadVersion: return 505;
    case HeadParse::Error::kTooManyHeaders: return 431;
    // kNone also falls here; callers map only refusals.
    default: return 400;
  }
}

const std::string* findHeader(const RequestHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}
