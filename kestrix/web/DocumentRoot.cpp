/*
 * Maps a request onto a file under the root and works out the whole response head, plus the file,
 * offset and length to stream. It checks, in order: OPTIONS, existence and a ".htpasswd" name,
 * directory redirect and index lookup, script endings, regular-file opening, conditional headers,
 * then Range.
 */
#include "DocumentRoot.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "DocumentRootTypes.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "HttpText.h"
#include "RegularFile.h"

namespace {

FileAnswer error(int code) {
  FileAnswer answer;
  answer.errorCode = code;
  return answer;
}

// An answer without body after which the connection closes.
FileAnswer closingText(std::string text) {
  FileAnswer answer;
  answer.head = std::move(text);
  return answer;
}

// "bytes=first-last" or "bytes=first-"; false for anything else.
bool parseRange(const std::string& text, int64_t& first, int64_t& last, bool& haveLast) {
  long long a = -1;
  long long b = -1;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "bytes=%lld-%lld%c", &a, &b, &tail);
  if (n == 2 && a >= 0 && b >= 0) {
    first = a;
    last = b;
    haveLast = true;
    return true;
  }
  if (n == 1 && a >= 0 && !text.empty() && text.back() == '-') {
    first = a;
    haveLast = false;
    return true;
  }
  return false;
}

// If-None-Match, when the request has one, decides alone; otherwise an
// If-Modified-Since not earlier than the file's time means unchanged.
bool unchanged(const HttpRequest& request, const char* etag, int64_t modified) {
  // The ETag is compared as a whole string, so any other If-None-Match value means changed even
  // when the date would match.
  if (const std::string* noneMatch = request.header("If-None-Match")) return equalsIgnoreCase(*noneMatch, etag);
  const std::string* modifiedSince = request.header("If-Modified-Since");
  return modifiedSince != nullptr && parseHttpDate(*modifiedSince) >= modified;
}

}  // namespace

FileAnswer DocumentRoot::answer(const HttpRequest& request) const {
  if (!root_) return error(404);
  std::string path = *root_ + request.uri;

  // Answered before the stat, so OPTIONS succeeds for any path once a root is set.
  if (request.method == "OPTIONS") {
    return closingText(
        "HTTP/1.1 200 OK\r\nAllow: GET, POST, HEAD, CONNECT, PUT, DELETE, OPTIONS, PROPFIND, MKCOL\r\nDAV: 1\r\n\r\n");
  }

  struct stat info {};
  if (!statPath(path, info) || endsWithIgnoreCase(path, ".htpasswd")) return error(404);

  if (S_ISDIR(info.st_mode)) {
    // "/docs" gets a 301 to "/docs/", so relative links inside the index resolve against the
    // directory.
    if (request.uri.empty() || request.uri.back() != '/') {
      return closingText("HTTP/1.1 301 Moved Permanently\r\nLocation: " + request.uri + "/\r\n\r\n");
    }
    std::istringstream names(indexFiles_);
    std::string name;
    bool found = false;
    // Names are tried in the configured order. The first regular file wins. A directory with none
    // of them gets 501.
    while (std::getline(names, name, ',')) {
      struct stat indexInfo {};
      if (!name.empty() && statPath(path + name, indexInfo) && S_ISREG(indexInfo.st_mode)) {
        path += name;
        found = true;
        break;
      }
    }
    if (!found) return error(501);
  }

  // Checked on the final path, so an index file chosen above with one of these endings is refused
  // as well.
  for (const char* ending : {".lp", ".cgi", ".pl", ".php"}) {
    if (endsWithIgnoreCase(path, ending)) return error(501);
  }

  // A FIFO, a device or a socket is not served: reading it could block the
  // server's only thread.
  FileAnswer answer;
  answer.file = openRegularFile(path, info);
  if (!answer.file.valid()) return error(404);

  const int64_t modified = static_cast<int64_t>(info.st_mtime);
  const int64_t size = static_cast<int64_t>(info.st_size);
  char etag[64];
  // Hex modification time, a dot, then decimal size, in quotes: time 255 and size 1024 give
  // "ff.1024".
  std::snprintf(etag, sizeof etag, "\"%" PRIx64 ".%" PRId64 "\"", static_cast<uint64_t>(modified), size);
  if (unchanged(request, etag, modified)) return error(304);

  int code = 200;
  int64_t first = 0;
  int64_t length = size;
  std::string contentRange;
  int64_t rangeFirst = 0;
  int64_t rangeLast = 0;
  bool haveLast = false;
  const std::string* range = request.header("Range");
  // A span outside the file is ignored and the whole file sent.
  if (range != nullptr && parseRange(*range, rangeFirst, rangeLast, haveLast) && rangeFirst < size &&
      (!haveLast || rangeLast >= rangeFirst)) {
    // The end is clamped to the file: on a 1000-byte file "bytes=500-2000" and "bytes=500-" both
    // send 500-999, length 500.
    const int64_t last = haveLast && rangeLast < size - 1 ? rangeLast : size - 1;
    code = 206;
    first = rangeFirst;
    length = last - first + 1;
    contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(size) + "\r\n";
  }

  const bool get = request.method == "GET";
  answer.head = "HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\nDate: " + httpDate(clock_()) +
                "\r\nLast-Modified: " + httpDate(modified) + "\r\nEtag: " + etag +
                "\r\nContent-Type: " + std::string(documentRootContentType(path)) +
                "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: " +
                (get ? connectionValue(request) : "close") + "\r\nAccept-Ranges: bytes\r\n" + contentRange + "\r\n";
  // Only GET may keep the connection open. Other methods were told "close" in the head above.
  answer.keepAlive = get && keepAliveRequested(request.httpVersion, request.header("Connection"));
  // Content-Length still states the length for HEAD. Only the body is left out.
  if (request.method == "HEAD" || length == 0) {
    answer.file.reset();
  } else {
    answer.offset = static_cast<uint64_t>(first);
    answer.length = static_cast<uint64_t>(length);
  }
  return answer;
}
