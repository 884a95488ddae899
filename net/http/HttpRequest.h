#pragma once
// One complete HTTP request as the program's handlers see it.
//
// Built by the server core once the whole body has arrived and handed to the
// request callback. Handlers may keep it (it is shared) while they answer; all
// output goes through the response helpers (HttpResponse.h), which reach the
// connection through the handle below. Used on the server's I/O thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpHeadParser.h"

class HttpConnection;
class HttpTaskQueue;

struct HttpRequest {
  std::string method;       // "GET", "POST", ...
  std::string uri;          // percent-decoded, collapsed path without the query
  std::string httpVersion;  // the text after "HTTP/": "1.0" or "1.1"
  std::string queryString;  // the text after the first "?", empty when none
  std::string remoteIp;     // dotted IPv4 text
  uint16_t remotePort = 0;
  std::string body;         // exactly Content-Length bytes
  std::vector<std::pair<std::string, std::string>> headers;  // at most kMaxRequestHeaders, in arrival order

  // The connection the request came on and the number of the request on it.
  std::weak_ptr<HttpConnection> connection;
  uint64_t serial = 0;
  // Where an answer prepared on another thread is handed to the I/O thread
  // (see deferAnswer in HttpResponse.h); empty outside a running server.
  std::weak_ptr<HttpTaskQueue> serverTasks;

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const { return findHeader(headers, name); }
};
