#pragma once
// A directory of images served under a URI prefix (silhouettes, operator
// banners, aircraft photos), BMP files converted to PNG on the way out.

#include <cstdint>
#include <string>

#include "HttpRequest.h"

struct ImageRoute {
  std::string prefix;     // ends with "/", e.g. "/img/silhouettes/"
  std::string directory;  // as given on the command line
  bool convertBmp = true;
};

// False when the path is not under the route's prefix; otherwise answers the
// request (the image, 304, or 404 "Not found") and returns true.
bool serveImageRoute(const ImageRoute& route, const HttpRequest& request, int64_t now);
