/*
 * Holds the helpers shared by file-serving routes. One maps a file name's extension to a content
 * type, one builds an entity tag from modification time and size, and one decides from a request's
 * conditional headers whether a 304 applies.
 */
#include "WebContentType.h"

#include <cinttypes>
#include <cstdio>

#include "HttpDate.h"
#include "HttpRequest.h"

std::string_view contentTypeFor(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Case-sensitive, on the text after the last dot: "a.HTML" and a name without a dot both give
  // "text/plain", and "x.tar.gz" looks at "gz".
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (extension == "html") return "text/html";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "css") return "text/css";
  if (extension == "js") return "application/x-javascript";
  return "text/plain";
}

std::string makeEtag(int64_t secondsSinceEpoch, uint64_t size) {
  char text[48];
  // Hex seconds, a dot, then the decimal size: time 255 and size 300 give "ff.300", with no
  // quotes.
  std::snprintf(text, sizeof text, "%" PRIx64 ".%" PRIu64, static_cast<uint64_t>(secondsSinceEpoch), size);
  return text;
}

bool notModified(const HttpRequest& request, std::string_view etag, int64_t lastModified) {
  // A client that sends an entity tag has it decide alone: its date may come
  // from another copy of the file.
  if (const std::string* noneMatch = request.header("If-None-Match")) return *noneMatch == etag;
  const std::string* modifiedSince = request.header("If-Modified-Since");
  // An empty If-Modified-Since is ignored, as is a missing one.
  return modifiedSince != nullptr && !modifiedSince->empty() && parseHttpDate(*modifiedSince) >= lastModified;
}
