/*
 * Serves files built into the program. Every file takes the start time as its modification time,
 * and its ETag comes from that time and its size.
 */
#include "EmbeddedFileHandler.h"

#include "EmbeddedFileTable.h"
#include "HttpDate.h"
#include "HttpResponse.h"
#include "WebContentType.h"

// "/app.js" gives "app.js"; both "/" and "" give "index.html".
std::string_view embeddedFileKey(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path.empty() ? std::string_view("index.html") : path;
}

void serveEmbeddedFile(const EmbeddedFile& file, const HttpRequest& request, int64_t startTime, int64_t now) {
  if (request.method != "GET" && request.method != "HEAD") return sendText(request, 404, "Not found");
  const std::string etag = makeEtag(startTime, file.content.size());
  if (notModified(request, etag, startTime)) return sendNotModified(request, now, startTime, etag);
  sendStatus(request, 200);
  sendHeader(request, "Content-Type", contentTypeFor(file.name));
  sendHeader(request, "Content-Length", std::to_string(file.content.size()));
  sendHeader(request, "Date", httpDate(now));
  sendHeader(request, "Last-Modified", httpDate(startTime));
  sendHeader(request, "Etag", etag);
  sendHeader(request, "Connection", connectionValue(request));
  // HEAD gets every header, including the real Content-Length, but an empty body.
  sendBody(request, request.method == "GET" ? std::string_view(file.content) : std::string_view{});
}
