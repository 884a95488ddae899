/*
 * Finds the end of a request head in raw bytes, then splits it into method, path, version, query
 * and headers with two small tokenizers. The path is percent-decoded before collapsing, so encoded
 * ".." segments are removed too.
 */
#include "HttpHeadParser.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "HttpText.h"

namespace {

constexpr std::array<std::string_view, 9> kMethods = {"GET",     "POST",    "HEAD",     "CONNECT", "PUT",
                                                      "DELETE",  "OPTIONS", "PROPFIND", "MKCOL"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the text up to the first of `delimiters` and skips the run of
// delimiters after it (the request line's and header lines' tokenizer).
std::string_view takeToken(std::string_view& rest, std::string_view delimiters) {
  const std::size_t end = rest.find_first_of(delimiters);
  std::string_view token = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
    return token;
  }
  rest.remove_prefix(end);
  const std::size_t next = rest.find_first_not_of(delimiters);
  rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
  return token;
}

// The rest of the current line (up to CR or LF); moves past its line ending.
std::string_view takeLine(std::string_view& rest) {
  const std::size_t end = rest.find_first_of("\r\n");
  std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
    return line;
  }
  rest.remove_prefix(end);
  if (rest.substr(0, 2) == "\r\n") {
    rest.remove_prefix(2);
  } else {
    rest.remove_prefix(1);
  }
  return line;
}

}  // namespace

HeadScan scanRequestHead(std::string_view buffer) {
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    // Bytes from 128 up pass unchecked, so UTF-8 in the path or headers is allowed.
    if (c < 128 && c != '\r' && c != '\n' && !std::isprint(c)) return {HeadScan::State::kInvalid, 0};
    if (c != '\n') continue;
    // For "GET / HTTP/1.0\r\n\r\n", the first LF is at 15 and is followed by CR LF, giving length
    // 18.
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return {HeadScan::State::kComplete, i + 2};
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
      return {HeadScan::State::kComplete, i + 3};
    }
  }
  return {};
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a full "%" plus two hex digits decodes: "%2Fa" gives "/a", while "%zz" and a trailing
    // "%4" stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string collapsePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i++];
    out.push_back(c);
    if (c != '/' && c != '\\') continue;
    while (i < path.size()) {
      // ".." is dropped only right after a separator, so "/../etc" becomes "/etc" while "a..b"
      // stays.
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
  // Leading blank lines and spaces before the request line are skipped.
  const std::size_t start = head.find_first_not_of(" \t\r\n\v\f");
  std::string_view rest = start == std::string_view::npos ? std::string_view{} : head.substr(start);

  RequestHead& h = result.head;
  std::string_view requestLine = takeLine(rest);
  h.method = std::string(takeToken(requestLine, " "));
  const std::string_view uri = takeToken(requestLine, " ");
  const std::string_view protocol = takeToken(requestLine, " ");

  bool knownMethod = false;
  for (std::string_view m : kMethods) knownMethod = knownMethod || h.method == m;
  // Method and protocol are checked before any header is read. A missing URI or protocol leaves
  // empty tokens, and the request is refused.
  if (!knownMethod || protocol.substr(0, 5) != "HTTP/") {
    result.error = HeadParse::Error::kBadRequest;
    return result;
  }
  h.httpVersion = std::string(protocol.substr(5));

  while (!rest.empty()) {
    std::string_view line = takeLine(rest);
    if (line.empty()) break;  // blank line: end of the headers
    // The run of ':' and ' ' after the name is skipped, so "Host: a:80" gives the value "a:80".
    const std::string_view name = takeToken(line, ": ");
    // Headers past the limit are still read to the blank line but dropped.
    if (h.headers.size() < kMaxRequestHeaders) h.headers.emplace_back(std::string(name), std::string(line));
  }

  // The query is split off before decoding, so an encoded "%3F" stays part of the path.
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

const std::string* findHeader(const RequestHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}
