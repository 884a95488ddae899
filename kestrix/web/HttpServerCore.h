#pragma once
// A small single-threaded HTTP/1.1 server driven by poll passes.
//
// It owns the listening socket and one HttpConnection per accepted socket,
// and moves bytes between them: the connections parse requests, hand complete
// ones to the callback and serve the document root for requests the callback
// declines. It knows nothing of the program; one thread calls poll() in a
// loop and everything (the callback included) runs on that thread.
//
// Overload: at most maxConnections connections are kept (later ones get a 503
// and are closed at once); when the process runs out of descriptors the
// listening socket rests for kAcceptPauseMs instead of failing in a loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentRoot.h"
#include "HttpConnection.h"
#include "HttpRequest.h"

class HttpTaskQueue;

class HttpServerCore {
 public:
  using Callback = HttpConnection::Callback;
  using Clock = std::function<int64_t()>;           // seconds since the epoch
  using MonotonicClock = std::function<int64_t()>;  // milliseconds, never going back

  static constexpr int64_t kIdleSeconds = 30;
  static constexpr std::size_t kMaxHeadBytes = HttpConnection::kMaxHeadBytes;
  static constexpr uint64_t kMaxBodyBytes = HttpConnection::kMaxBodyBytes;
  static constexpr std::size_t kReceiveChunk = 2048;
  static constexpr std::size_t kDefaultMaxConnections = 512;
  static constexpr int64_t kAcceptPauseMs = 250;
  static constexpr int kAcceptsPerPass = 64;

  explicit HttpServerCore(Callback callback, Clock clock = {}, MonotonicClock monotonicMs = {});
  ~HttpServerCore();  // one last pass without waiting, then every socket is closed
  HttpServerCore(const HttpServerCore&) = delete;
  HttpServerCore& operator=(const HttpServerCore&) = delete;

  // Sets one of the options "document_root" (the directory served for
  // requests the callback declines), "index_files" (comma-separated names
  // tried for a directory) or "listening_port"; an empty result means
  // success, otherwise the error text ("No such option", "Cannot bind to
  // port"). Setting "listening_port" binds at once: "8080" (all interfaces)
  // or "127.0.0.1:8080"; port "0" binds a free port and the option then holds
  // the port bound.
  std::string setOption(std::string_view name, std::string_view value);
  std::optional<std::string> option(std::string_view name) const;
  uint16_t boundPort() const { return boundPort_; }
  // At least 1.
  void setMaxConnections(std::size_t count) { maxConnections_ = count == 0 ? 1 : count; }

  // One pass: answers handed over from other threads, idle and streaming
  // work, then waits up to `waitMs` for socket readiness and serves what is
  // ready.
  void poll(int waitMs);

  // From any thread: ends a waiting poll at once (for a prompt stop).
  void wake();

  // Open connections after the last pass; readable from any thread.
  std::size_t connectionCount() const { return connectionCount_.load(); }
  // True while accepting rests after running out of descriptors.
  bool acceptPaused() const { return acceptPausedUntil_ != 0; }

 private:
  struct Client {
    UniqueFd socket;
    std::shared_ptr<HttpConnection> connection;
    int64_t lastIo = 0;  // seconds since the epoch
  };

  void acceptPending(int64_t now);
  void refuse(UniqueFd socket);
  void receive(Client& client, int64_t now);
  void transmit(Client& client, int64_t now);
  void pauseAccepting(int error);

  HttpConnection::Services services_;
  Clock clock_;
  MonotonicClock monotonicMs_;
  DocumentRoot documentRoot_;
  std::shared_ptr<HttpTaskQueue> tasks_;
  std::map<std::string, std::optional<std::string>, std::less<>> options_;
  UniqueFd listenSocket_;
  uint16_t boundPort_ = 0;
  std::size_t maxConnections_ = kDefaultMaxConnections;
  int64_t acceptPausedUntil_ = 0;  // monotonic ms; 0: accepting
  bool descriptorEpisode_ = false;  // logged, no connection accepted since
  bool limitEpisode_ = false;       // logged, below the limit not seen since
  std::vector<Client> clients_;
  std::atomic<std::size_t> connectionCount_{0};
};
