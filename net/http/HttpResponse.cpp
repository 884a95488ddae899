/*
 * Writes answers for request handlers. Each helper first resolves the request's weak connection
 * handle and checks that its serial is still the one being answered; only then does it write
 * through the connection's status, header and body calls. An answer for a request that has already
 * been closed out is dropped without effect. HEAD answers keep their Content-Length but carry no
 * body bytes.
 */
#include "HttpResponse.h"

#include <memory>
#include <utility>

#include "HttpConnection.h"
#include "HttpDate.h"
#include "HttpTaskQueue.h"
#include "HttpText.h"

namespace {

// The connection when this request is still the one it answers.
std::shared_ptr<HttpConnection> current(const HttpRequest& request) {
  auto connection = request.connection.lock();
  // lock fails once the connection is destroyed. answering is false once the serial has moved on
  // or the connection is closing, so a late answer cannot land in the next request's response.
  if (!connection || !connection->answering(request.serial)) return nullptr;
  return connection;
}

// The answer to HEAD ends at its headers (Content-Length still tells the
// length of what GET would give).
std::string_view bodyFor(const HttpRequest& request, std::string_view bytes) {
  return request.method == "HEAD" ? std::string_view{} : bytes;
}

// Unlike sendText, this answer has no Connection header.
void writeJsonAnswer(HttpConnection& c, const HttpRequest& request, std::string_view json) {
  c.writeStatus(200);
  c.writeHeader("Content-Type", "application/json");
  c.writeHeader("Content-Length", std::to_string(json.size()));
  c.writeBody(bodyFor(request, json));
}

}  // namespace

bool keepAliveRequested(std::string_view httpVersion, const std::string* connectionHeader) {
  // When the header is present it alone decides, even on HTTP/1.1, so "close" closes. Without it,
  // 1.1 stays open and 1.0 closes.
  if (connectionHeader != nullptr) return equalsIgnoreCase(*connectionHeader, "keep-alive");
  return httpVersion == "1.1";
}

const char* connectionValue(const HttpRequest& request) {
  return keepAliveRequested(request.httpVersion, request.header("Connection")) ? "keep-alive" : "close";
}

void sendStatus(const HttpRequest& request, int code) {
  if (auto c = current(request)) c->writeStatus(code);
}

void sendHeader(const HttpRequest& request, std::string_view name, std::string_view value) {
  if (auto c = current(request)) c->writeHeader(name, value);
}

void sendBody(const HttpRequest& request, std::string_view bytes) {
  if (auto c = current(request)) c->writeBody(bodyFor(request, bytes));
}

void sendJsonText(const HttpRequest& request, std::string_view json) {
  if (auto c = current(request)) writeJsonAnswer(*c, request, json);
}

void sendText(const HttpRequest& request, int code, std::string_view text) {
  auto c = current(request);
  if (!c) return;
  c->writeStatus(code);
  c->writeHeader("Content-Type", "text/plain");
  c->writeHeader("Content-Length", std::to_string(text.size()));
  c->writeHeader("Connection", connectionValue(request));
  c->writeBody(bodyFor(request, text));
}

void sendNotModified(const HttpRequest& request, int64_t date, int64_t lastModified, std::string_view etag) {
  auto c = current(request);
  if (!c) return;
  c->writeStatus(304);
  c->writeHeader("Date", httpDate(date));
  c->writeHeader("Last-Modified", httpDate(lastModified));
  c->writeHeader("Etag", etag);
  c->writeHeader("Connection", connectionValue(request));
  // The empty body still ends the header block, which completes the 304 answer.
  c->writeBody({});
}

void deferAnswer(const HttpRequest& request) {
  if (auto c = current(request)) c->deferAnswer();
}

void finishDeferredAnswer(const HttpRequest& request) {
  if (auto c = current(request)) c->finishDeferredAnswer();
}

bool runOnServerThread(const HttpRequest& request, std::function<void()> task) {
  const auto tasks = request.serverTasks.lock();
  if (!tasks) return false;
  // The result of post is passed on, so the caller learns when the task was not queued.
  return tasks->post(std::move(task));
}
