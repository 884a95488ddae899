#pragma once
// The HTTP/1.1 server of both programs, on Boost.Asio: a listening socket
// (net/outputs' TcpListener, with its pause after a failed accept) and one
// HttpSession per accepted socket, everything on the one thread that runs the
// I/O service. The sessions only move bytes between their socket and a
// socket-free HttpConnection, which parses, hands complete requests to the
// callback (or the file route for those it declines) and frames the answers.
// The program's routes are the callback; the server knows nothing of them.
//
// Overload: at most maxConnections connections are kept (later ones get a 503
// and are closed at once); a connection without traffic for idleSeconds is
// closed; when the process runs out of descriptors accepting rests for
// acceptPause instead of failing in a loop (logged once per run of failures);
// the listen backlog is the system's largest. Per connection HttpConnection
// bounds the output and the request heads.
//
// stop() closes the listening socket, the idle check and every connection,
// so the I/O service's run() returns by itself once nothing else is queued.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "HttpConnection.h"

class HttpSession;
class HttpTaskQueue;
class TcpListener;

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  using Callback = HttpConnection::Callback;
  using FileRoute = HttpConnection::FileRoute;
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  struct Settings {
    std::string name = "HttpServer";   // starts the server's log lines
    std::size_t maxConnections = 512;  // at least 1
    int64_t idleSeconds = 30;
    std::chrono::milliseconds acceptPause{250};
    std::chrono::milliseconds idleCheckInterval{1000};
    Clock clock;  // for the idle rule; empty: the system clock
  };

  static std::shared_ptr<HttpServer> create(boost::asio::io_context& io, Callback callback, FileRoute files,
                                            Settings settings);
  ~HttpServer();

  // Binds all IPv4 interfaces (0: a free port) and starts accepting. Throws
  // std::system_error naming the step that failed ("bind", ...).
  void listen(uint16_t port);
  uint16_t port() const { return port_; }
  // I/O thread, or once the I/O service no longer runs. Idempotent.
  void stop();

  // Open connections; any thread.
  std::size_t connectionCount() const { return connectionCount_.load(); }
  // True while accepting rests after a failed accept (I/O thread).
  bool acceptPaused() const;

  // A session that ended leaves the server (HttpSession's).
  void remove(const std::shared_ptr<HttpSession>& session);

 private:
  struct CreateKey {
    explicit CreateKey() = default;
  };

 public:
  HttpServer(CreateKey, boost::asio::io_context& io, Callback callback, FileRoute files, Settings settings);

 private:
  void onAccepted(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer);
  void onAcceptError(const boost::system::error_code& error);
  void refuse(boost::asio::ip::tcp::socket socket);
  void runTasks();
  void checkIdle();
  void countConnections();

  boost::asio::io_context& io_;
  Settings settings_;
  HttpConnection::Services services_;
  std::shared_ptr<HttpTaskQueue> tasks_;
  std::shared_ptr<TcpListener> listener_;
  boost::asio::steady_timer idleTimer_;
  std::set<std::shared_ptr<HttpSession>> sessions_;
  std::atomic<std::size_t> connectionCount_{0};
  uint16_t port_ = 0;
  bool stopped_ = false;
  bool descriptorEpisode_ = false;  // logged, no connection accepted since
  bool limitEpisode_ = false;       // logged, below the limit not seen since
};
