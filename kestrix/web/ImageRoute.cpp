/*
 * Answers a GET or HEAD for a file under an image route's prefix. The rest of the URI is joined to
 * the route directory, and only a regular file is opened. Conditional headers may end the request
 * with a 304. Otherwise a GET reads the file whole, and a BMP is turned into PNG when the route
 * allows it. Every success goes through sendHeaders as a 200, and a request under the prefix
 * always returns true, so no later handler sees it.
 */
#include "ImageRoute.h"

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "BmpToPng.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "Log.h"
#include "RegularFile.h"
#include "WebContentType.h"

namespace fs = boost::filesystem;

namespace {

// All image answers here are 200 with these headers; the Connection value is taken from the
// request, so keep-alive follows the client.
void sendHeaders(const HttpRequest& request, std::string_view type, uint64_t length, int64_t now, int64_t modified,
                 const std::string& etag) {
  sendStatus(request, 200);
  sendHeader(request, "Content-Type", type);
  sendHeader(request, "Content-Length", std::to_string(length));
  sendHeader(request, "Date", httpDate(now));
  sendHeader(request, "Last-Modified", httpDate(modified));
  sendHeader(request, "Etag", etag);
  sendHeader(request, "Connection", connectionValue(request));
}

}  // namespace

bool serveImageRoute(const ImageRoute& route, const HttpRequest& request, int64_t now) {
  // With prefix "/img/silhouettes/", "/img/silhouettes/a.bmp" leaves rest "a.bmp"; a URI shorter
  // than the prefix compares unequal and is declined.
  if (request.uri.compare(0, route.prefix.size(), route.prefix) != 0) return false;
  // Other methods under the prefix still count as handled (true) with a 404, so nothing else
  // answers them.
  if (request.method != "GET" && request.method != "HEAD") {
    sendText(request, 404, "Not found");
    return true;
  }
  const std::string rest = request.uri.substr(route.prefix.size());
  const std::string path = (fs::path(route.directory) / rest).string();
  // Only regular files, opened without blocking: a FIFO in the directory
  // must not stop the server.
  struct stat info {};
  // The bare prefix (empty rest) gets 404 without touching the file system.
  const UniqueFd file = rest.empty() ? UniqueFd() : openRegularFile(path, info);
  if (!file.valid()) {
    sendText(request, 404, "Not found");
    return true;
  }
  const int64_t modified = static_cast<int64_t>(info.st_mtime);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const std::string etag = makeEtag(modified, size);
  if (notModified(request, etag, modified)) {
    sendNotModified(request, now, modified, etag);
    return true;
  }

  // HEAD reads nothing, so content stays empty while Content-Length still announces the file's
  // size.
  const bool get = request.method == "GET";
  std::string content;
  if (get && !readWholeFile(file.get(), static_cast<std::size_t>(size), content)) {
    writeLog(ERROR, "Can't open file " + path);
    sendText(request, 404, "Not found");
    return true;
  }
  const std::size_t dot = path.rfind('.');
  // Exact, case-sensitive match: "a.bmp" is converted, "a.BMP" is not.
  const bool bmp = dot != std::string::npos && path.compare(dot + 1, std::string::npos, "bmp") == 0;
  // HEAD skips the conversion, so its headers give the file's own type and size.
  if (bmp && get && route.convertBmp) {
    const std::vector<unsigned char> png = convertBmpBytesToPng(content, path);
    // An empty result falls through and sends the BMP bytes as read, under contentTypeFor's type.
    if (!png.empty()) {
      sendHeaders(request, "image/png", png.size(), now, modified, etag);
      sendBody(request, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      return true;
    }
  }
  sendHeaders(request, contentTypeFor(path), size, now, modified, etag);
  sendBody(request, content);
  return true;
}
