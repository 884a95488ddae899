#pragma once
// The program's web interface: an HttpServer (net/http) on an I/O service of
// its own, the thread that runs it, and what requests are routed to — the JSON
// API ("/json"), the metrics ("/metrics", when a registry is set), the web
// files built into the program, the image directories and, for the rest, the
// "static" directory.
//
// Configure (files, commands, image routes), then start; stop (or the
// destructor) stops the server on its thread, whose run() then returns, and
// joins it.

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BaseJsonCommand.h"
#include "DocumentRoot.h"
#include "HttpRequest.h"
#include "ImageRoute.h"
#include "JsonDispatcher.h"

class EmbeddedFileTable;
class HttpServer;
class MetricsRegistry;

class WebServer {
 public:
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  explicit WebServer(Clock clock = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void setEmbeddedFiles(const EmbeddedFileTable& table) { files_ = &table; }
  void registerCommand(std::shared_ptr<BaseJsonCommand> command);
  void addImageRoute(const std::string& prefix, const std::string& directory, bool convertBmp = true);
  // Serves GET and HEAD of /metrics from this registry (Prometheus text
  // format); the scrape runs on the server's thread. Set before start.
  void setMetrics(const MetricsRegistry* registry) { metrics_ = registry; }
  // Connections kept open at once (default 512); set before start.
  void setMaxConnections(std::size_t count) { maxConnections_ = count; }

  // Binds the port (0: a free one) and starts the server's thread. Throws
  // std::runtime_error "http error: Cannot bind to port" when binding fails.
  void start(unsigned int port);
  // The port bound by start.
  uint16_t port() const { return port_; }
  void stop();

  // Routes one complete request; false when nothing here serves it.
  bool handle(const std::shared_ptr<HttpRequest>& request);

 private:
  void run();

  Clock clock_;
  int64_t startTime_;
  const EmbeddedFileTable* files_ = nullptr;
  const MetricsRegistry* metrics_ = nullptr;
  JsonDispatcher commands_;
  std::vector<ImageRoute> imageRoutes_;
  DocumentRoot documentRoot_;
  boost::asio::io_context io_;
  std::shared_ptr<HttpServer> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::size_t maxConnections_ = 512;
};
