/*
 * Writes responses straight into the connection's send buffer: a status line once, then headers,
 * then a blank line and the body. Calls for a request whose connection is gone, closing, or
 * already serving a later request are dropped. Headers arriving after body bytes are discarded.
 */
#include "HttpResponse.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <sstream>

#include "HttpConnection.h"
#include "HttpDate.h"
#include "HttpText.h"

namespace {

// The connection when this request is still the one it serves.
std::shared_ptr<HttpConnection> current(const HttpRequest& request) {
  auto connection = request.connection.lock();
  // The serial changes after each request is closed out, so a late reply to an earlier request on
  // a keep-alive connection writes nothing.
  if (!connection || connection->requestSerial != request.serial || connection->closeNow) return nullptr;
  return connection;
}

void writeStatus(HttpConnection& c, int code) {
  // The first status wins, so sendStatus(404) after a header or body has already written 200 is
  // ignored.
  if (c.statusCode != 0) return;
  c.statusCode = code;
  c.sendBuffer += "HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\n";
}

void writeHeader(HttpConnection& c, std::string_view name, std::string_view value) {
  writeStatus(c, 200);
  if (c.headerBlockEnded) return;  // a header after the body would corrupt the answer
  c.sendBuffer.append(name).append(": ").append(value).append("\r\n");
}

void writeBody(HttpConnection& c, std::string_view bytes) {
  writeStatus(c, 200);
  // The first body write ends the header block, even with zero bytes, which is how sendNotModified
  // ends its head.
  if (!c.headerBlockEnded) {
    c.sendBuffer += "\r\n";
    c.headerBlockEnded = true;
  }
  c.sendBuffer.append(bytes);
}

}  // namespace

bool keepAliveRequested(std::string_view httpVersion, const std::string* connectionHeader) {
  // A present header decides alone: only "keep-alive" in any case keeps the connection. Without
  // it, HTTP/1.1 keeps and 1.0 closes.
  if (connectionHeader != nullptr) return equalsIgnoreCase(*connectionHeader, "keep-alive");
  return httpVersion == "1.1";
}

const char* connectionValue(const HttpRequest& request) {
  return keepAliveRequested(request.httpVersion, request.header("Connection")) ? "keep-alive" : "close";
}

void sendStatus(const HttpRequest& request, int code) {
  if (auto c = current(request)) writeStatus(*c, code);
}

void sendHeader(const HttpRequest& request, std::string_view name, std::string_view value) {
  if (auto c = current(request)) writeHeader(*c, name, value);
}

void sendBody(const HttpRequest& request, std::string_view bytes) {
  if (auto c = current(request)) writeBody(*c, bytes);
}

// Sets no Connection header, unlike sendText and sendNotModified.
void sendJson(const HttpRequest& request, const boost::property_tree::ptree& tree) {
  auto c = current(request);
  if (!c) return;
  std::ostringstream json;
  boost::property_tree::write_json(json, tree);
  const std::string text = json.str();
  writeStatus(*c, 200);
  writeHeader(*c, "Content-Type", "application/json");
  writeHeader(*c, "Content-Length", std::to_string(text.size()));
  writeBody(*c, text);
}

void sendText(const HttpRequest& request, int code, std::string_view text) {
  auto c = current(request);
  if (!c) return;
  writeStatus(*c, code);
  writeHeader(*c, "Content-Type", "text/plain");
  writeHeader(*c, "Content-Length", std::to_string(text.size()));
  writeHeader(*c, "Connection", connectionValue(request));
  writeBody(*c, text);
}

void sendNotModified(const HttpRequest& request, int64_t date, int64_t lastModified, std::string_view etag) {
  auto c = current(request);
  if (!c) return;
  writeStatus(*c, 304);
  writeHeader(*c, "Date", httpDate(date));
  writeHeader(*c, "Last-Modified", httpDate(lastModified));
  writeHeader(*c, "Etag", etag);
  writeHeader(*c, "Connection", connectionValue(request));
  writeBody(*c, {});
}
