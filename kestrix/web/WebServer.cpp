/*
 * Runs the web interface on an io_context and thread of its own. start binds an HttpServer that is
 * given handle() and the "static" DocumentRoot's answer, then runs the io_context on a guarded
 * thread. stop posts the server's shutdown onto that thread and joins it. handle() tries the JSON
 * dispatcher, the metrics registry, the embedded files and the image routes in that order, so a
 * path an earlier one serves never reaches a later one.
 */
#include "WebServer.h"

#include <boost/asio/post.hpp>

#include <stdexcept>
#include <system_error>
#include <utility>

#include "EmbeddedFileHandler.h"
#include "EmbeddedFileTable.h"
#include "GuardedThread.h"
#include "HttpDate.h"
#include "HttpServer.h"
#include "Log.h"
#include "MetricsRoute.h"

// An empty clock falls back to unixSecondsNow. clock_ is declared before startTime_ and
// documentRoot_, so it is already set when both read it here.
WebServer::WebServer(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(unixSecondsNow)), startTime_(clock_()), documentRoot_(clock_) {}

WebServer::~WebServer() { stop(); }

void WebServer::registerCommand(std::shared_ptr<BaseJsonCommand> command) {
  commands_.registerCommand(std::move(command));
}

void WebServer::addImageRoute(const std::string& prefix, const std::string& directory, bool convertBmp) {
  imageRoutes_.push_back({prefix, directory, convertBmp});
}

void WebServer::start(unsigned int port) {
  documentRoot_.setRoot("static");
  documentRoot_.setIndexFiles("index.html");
  HttpServer::Settings settings;
  settings.name = "WebServer";
  settings.maxConnections = maxConnections_;
  settings.clock = clock_;
  auto server = HttpServer::create(
      io_, [this](const std::shared_ptr<HttpRequest>& request) { return handle(request); },
      [this](const HttpRequest& request) { return documentRoot_.answer(request); }, std::move(settings));
  try {
    // A port above 65535 would wrap in the uint16_t cast; throwing here sends it to the same error
    // as a failed bind.
    if (port > 65535) throw std::out_of_range("port");
    server->listen(static_cast<uint16_t>(port));
  } catch (const std::exception&) {
    throw std::runtime_error("http error: Cannot bind to port");
  }
  port_ = server->port();
  server_ = std::move(server);
  writeLog(INFO, "Web server listening on port " + std::to_string(port_));
  thread_ = startGuardedThread("WebServer", [this] { run(); });
}

void WebServer::run() {
  for (;;) {
    try {
      // An exception from a handler ends io_.run() early, so the loop logs it and runs again; only
      // a normal return, after stop, leaves.
      io_.run();
      return;  // stopped: nothing is left to do
    } catch (const std::exception& e) {
      // Out of memory while buffering, say: the server goes on.
      writeLog(ERROR, std::string("WebServer: ") + e.what());
    }
  }
}

void WebServer::stop() {
  if (thread_.joinable()) {
    // Posted so that server->stop() runs on the server's own thread; the lambda holds its own
    // shared_ptr, since server_ is reset after the join.
    boost::asio::post(io_, [server = server_] { server->stop(); });
    thread_.join();
  }
  server_.reset();
  // Cleared only after the join, when no request can still be dispatching to a command.
  commands_.clear();
}

bool WebServer::handle(const std::shared_ptr<HttpRequest>& request) {
  if (request->uri == "/json") {
    commands_.dispatch(request);
    return true;
  }
  if (metrics_ != nullptr && answerMetrics(*request, *metrics_)) return true;
  const int64_t now = clock_();
  if (files_ != nullptr) {
    if (const EmbeddedFile* file = files_->find(embeddedFileKey(request->uri))) {
      serveEmbeddedFile(*file, *request, startTime_, now);
      return true;
    }
  }
  for (const ImageRoute& route : imageRoutes_) {
    if (serveImageRoute(route, *request, now)) return true;
  }
  return false;
}
