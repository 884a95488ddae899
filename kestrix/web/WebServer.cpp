#include "WebServer.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "EmbeddedFileHandler.h"
#include "EmbeddedFileTable.h"
#include "HttpDate.h"
#include "HttpServerCore.h"
#include "HttpResponse.h"
#include "Log.h"
#include "MetricsRegistry.h"
#include "MetricsText.h"

WebServer::WebServer(Clock clock) : clock_(clock ? std::move(clock) : Clock(unixSecondsNow)), startTime_(clock_()) {}

WebServer::~WebServer() { stop(); }

void WebServer::registerCommand(std::shared_ptr<BaseJsonCommand> command) {
  commands_.registerCommand(std::move(command));
}

void WebServer::addImageRoute(const std::string& prefix, const std::string& directory, bool convertBmp) {
  imageRoutes_.push_back({prefix, directory, convertBmp});
}

void WebServer::start(unsigned int port) {
  auto core = std::make_unique<HttpServerCore>(
      [this](const std::shared_ptr<HttpRequest>& request) { return handle(request); }, clock_);
  const std::string error = core->setOption("listening_port", std::to_string(port));
  if (!error.empty()) throw std::runtime_error("http error: " + error);
  core->setOption("document_root", "static");
  core->setOption("index_files", "index.html");
  core->setMaxConnections(maxConnections_);
  port_ = core->boundPort();
  core_ = std::move(core);
  writeLog(INFO, "Web server listening on port " + std::to_string(port_));
  stopFlag_ = false;
  thread_ = std::thread([this] { run(); });
}

void WebServer::run() {
  while (!stopFlag_.load()) {
    try {
      core_->poll(kPollWaitMs);
    } catch (const std::exception& e) {
      // Out of memory while buffering, say: the server goes on with the next pass.
      writeLog(ERROR, std::string("WebServer: ") + e.what());
    }
  }
}

void WebServer::serveMetrics(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    sendStatus(request, 405);
    sendHeader(request, "Allow", "GET, HEAD");
    sendHeader(request, "Content-Length", "0");
    sendHeader(request, "Connection", connectionValue(request));
    sendBody(request, {});
    return;
  }
  const std::string text = metrics_->scrapeText();
  sendStatus(request, 200);
  sendHeader(request, "Content-Type", kMetricsContentType);
  sendHeader(request, "Content-Length", std::to_string(text.size()));
  sendHeader(request, "Connection", connectionValue(request));
  sendBody(request, text);
}

void WebServer::stop() {
  if (!stopFlag_.exchange(true) && thread_.joinable()) {
    core_->wake();  // the thread sees the flag now, not after its wait
    thread_.join();
  }
  core_.reset();
  commands_.clear();
}

bool WebServer::handle(const std::shared_ptr<HttpRequest>& request) {
  if (request->uri == "/json") {
    commands_.dispatch(request);
    return true;
  }
  if (request->uri == "/metrics" && metrics_ != nullptr) {
    serveMetrics(*request);
    return true;
  }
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
