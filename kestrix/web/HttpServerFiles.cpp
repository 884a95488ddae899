// The document-root half of the server core: files under the "document_root"
// directory for requests the program's callback declined.

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "DocumentRootTypes.h"
#include "HttpConnection.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "HttpServerCore.h"
#include "HttpText.h"

namespace {

bool statPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// "bytes=first-last" or "bytes=first-"; false for anything else.
bool parseRange(const std::string& text, int64_t& first, int64_t& last, bool& haveLast) {
  // The %c tail catches anything after the second number, so "bytes=0-99,200-299" gives n == 3 and
  // is refused; "bytes=-500" reads a = -500 and is refused by a >= 0.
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
  // With one number the text must end in '-': "bytes=100-" is open-ended, "bytes=100-x" is
  // refused.
  if (n == 1 && a >= 0 && !text.empty() && text.back() == '-') {
    first = a;
    haveLast = false;
    return true;
  }
  return false;
}

}  // namespace

void HttpServerCore::serveDocumentRoot(HttpConnection& c, const HttpRequest& request) {
  const auto root = option("document_root");
  // Without a document root every declined request gets 404.
  if (!root) return sendError(c, 404);
  std::string path = *root + request.uri;

  // OPTIONS is answered before the path is looked at, so any URI gets this 200.
  if (request.method == "OPTIONS") {
    c.sendBuffer +=
        "HTTP/1.1 200 OK\r\nAllow: GET, POST, HEAD, CONNECT, PUT, DELETE, OPTIONS, PROPFIND, MKCOL\r\nDAV: 1\r\n\r\n";
    c.statusCode = 200;
    return closeOut(c, false);
  }

  struct stat info {};
  // A name ending in ".htpasswd", in any case, answers 404 just like a missing file.
  if (!statPath(path, info) || endsWithIgnoreCase(path, ".htpasswd")) return sendError(c, 404);

  if (S_ISDIR(info.st_mode)) {
    // A directory asked for as "/docs" is redirected to Location "/docs/".
    if (request.uri.empty() || request.uri.back() != '/') {
      c.sendBuffer += "HTTP/1.1 301 Moved Permanently\r\nLocation: " + request.uri + "/\r\n\r\n";
      c.statusCode = 301;
      return closeOut(c, false);
    }
    std::istringstream names(option("index_files").value_or(""));
    std::string name;
    bool found = false;
    // Names are tried in the listed order and the first regular file wins; empty entries such as
    // those from ",," are skipped, and finding none answers 501.
    while (std::getline(names, name, ',')) {
      struct stat indexInfo {};
      if (!name.empty() && statPath(path + name, indexInfo) && S_ISREG(indexInfo.st_mode)) {
        path += name;
        info = indexInfo;
        found = true;
        break;
      }
    }
    if (!found) return sendError(c, 501);
  }

  // Checked after index resolution, so an index file such as "index.php" is also answered 501.
  for (const char* ending : {".lp", ".cgi", ".pl", ".php"}) {
    if (endsWithIgnoreCase(path, ending)) return sendError(c, 501);
  }

  const int64_t modified = static_cast<int64_t>(info.st_mtime);
  const int64_t size = static_cast<int64_t>(info.st_size);
  char etag[64];
  // The tag is quoted: time 255 and size 300 give "\"ff.300\"".
  std::snprintf(etag, sizeof etag, "\"%" PRIx64 ".%" PRId64 "\"", static_cast<uint64_t>(modified), size);
  const std::string* noneMatch = request.header("If-None-Match");
  const std::string* modifiedSince = request.header("If-Modified-Since");
  // Either condition alone gives 304, and the tag is compared ignoring case.
  if ((noneMatch != nullptr && equalsIgnoreCase(*noneMatch, etag)) ||
      (modifiedSince != nullptr && parseHttpDate(*modifiedSince) >= modified)) {
    return sendError(c, 304);
  }

  c.file.open(path, std::ios::binary);
  if (!c.file.is_open()) return sendError(c, 404);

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
    const int64_t last = haveLast && rangeLast < size - 1 ? rangeLast : size - 1;
    code = 206;
    first = rangeFirst;
    length = last - first + 1;
    contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(size) + "\r\n";
  }

  c.statusCode = code;
  c.endpoint = HttpConnection::Endpoint::kFile;
  // Only GET keeps the client's connection choice; every other method is told "close".
  c.sendBuffer += "HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\nDate: " + httpDate(clock_()) +
                  "\r\nLast-Modified: " + httpDate(modified) + "\r\nEtag: " + etag +
                  "\r\nContent-Type: " + std::string(documentRootContentType(path)) +
                  "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: " +
                  (request.method == "GET" ? connectionValue(request) : "close") + "\r\nAccept-Ranges: bytes\r\n" +
                  contentRange + "\r\n";
  c.headerBlockEnded = true;
  // For HEAD or an empty body the answer is complete with its headers, and only GET may keep the
  // connection.
  if (request.method == "HEAD" || length == 0) {
    closeOut(c, request.method == "GET" && keepAliveRequested(request.httpVersion, request.header("Connection")));
    return;
  }
  // streamFile sends the body from this offset, with fileRemaining counting the bytes still owed.
  c.file.seekg(first);
  c.fileRemaining = static_cast<uint64_t>(length);
}

void HttpServerCore::streamFile(const std::shared_ptr<HttpConnection>& connection) {
  HttpConnection& c = *connection;
  // The next piece goes in only once the client has taken most of the last
  // ones, so a client that does not read cannot make the buffer grow.
  if (c.sendBuffer.size() >= 4 * kFileChunk) return;
  char buffer[kFileChunk];
  // Each read is capped at fileRemaining, so a range never sends past its last byte.
  const std::size_t want = c.fileRemaining < kFileChunk ? static_cast<std::size_t>(c.fileRemaining) : kFileChunk;
  c.file.read(buffer, static_cast<std::streamsize>(want));
  const std::size_t got = static_cast<std::size_t>(c.file.gcount());
  c.sendBuffer.append(buffer, got);
  c.fileRemaining -= got;
  // A full read with bytes still owed waits for the next call.
  if (c.fileRemaining != 0 && got == want) return;
  if (c.fileRemaining != 0) {
    // The file shrank while it was sent: the announced length cannot be kept.
    c.closeWhenSent = true;
  }
  const std::string* connectionHeader = findHeader(c.head.headers, "Connection");
  const bool keepAlive = c.head.method == "GET" && c.fileRemaining == 0 &&
                         keepAliveRequested(c.head.httpVersion, connectionHeader);
  closeOut(c, keepAlive);
  // Further requests are taken up only when the connection is kept.
  if (keepAlive) processRequests(connection);
}
