#pragma once
// A small single-threaded HTTP/1.1 server driven by poll passes.
//
// It owns the listening socket and the connections, reads and parses requests,
// buffers each request's whole body and hands complete requests to one
// callback. Requests the callback declines are served from the document-root
// directory. It knows nothing of the program; one thread calls poll() in a
// loop and everything (the callback included) runs on that thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpRequest.h"

class HttpConnection;

class HttpServerCore {
 public:
  // True when the callback answered the request (through HttpResponse.h).
  using Callback = std::function<bool(const std::shared_ptr<HttpRequest>&)>;
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  static constexpr int64_t kIdleSeconds = 30;
  static constexpr std::size_t kMaxHeadBytes = 16384;
  // Bodies are held in memory: the program's requests are small JSON texts.
  static constexpr uint64_t kMaxBodyBytes = 1 << 20;
  static constexpr std::size_t kReceiveChunk = 2048;
  static constexpr std::size_t kFileChunk = 8192;

  explicit HttpServerCore(Callback callback, Clock clock = {});
  ~HttpServerCore();  // one last pass without waiting, then every socket is closed
  HttpServerCore(const HttpServerCore&) = delete;
  HttpServerCore& operator=(const HttpServerCore&) = delete;

  // Sets one of the named options; an empty result means success, otherwise
  // the error text ("No such option", "Cannot bind to port"). Setting
  // "listening_port" binds at once: "8080" (all interfaces) or "127.0.0.1:8080";
  // port "0" binds a free port and the option then holds the port bound.
  std::string setOption(std::string_view name, std::string_view value);
  std::optional<std::string> option(std::string_view name) const;
  uint16_t boundPort() const { return boundPort_; }

  // One pass: idle and streaming work, then waits up to `waitMs` for socket
  // readiness and serves what is ready.
  void poll(int waitMs);

  // Open connections after the last pass; readable from any thread.
  std::size_t connectionCount() const { return connectionCount_.load(); }

 private:
  void acceptOne(int64_t now);
  void receive(const std::shared_ptr<HttpConnection>& c, int64_t now);
  void transmit(HttpConnection& c, int64_t now);
  void processRequests(const std::shared_ptr<HttpConnection>& c);
  void handOver(const std::shared_ptr<HttpConnection>& c);
  void closeOut(HttpConnection& c, bool keepAlive);
  void sendError(HttpConnection& c, int code);
  void serveDocumentRoot(HttpConnection& c, const HttpRequest& request);
  void serveFile(HttpConnection& c, const HttpRequest& request, const std::string& path);
  void streamFile(const std::shared_ptr<HttpConnection>& c);

  Callback callback_;
  Clock clock_;
  std::map<std::string, std::optional<std::string>, std::less<>> options_;
  int listenSocket_ = -1;
  uint16_t boundPort_ = 0;
  std::vector<std::shared_ptr<HttpConnection>> connections_;
  std::atomic<std::size_t> connectionCount_{0};
};
