#pragma once
// A TCP server whose every client receives every record: the TCP output of
// both programs (Kestrix's outServer feeds, Marlowen's --net).
//
// Sockets, sessions and the accept loop live on the I/O thread: deliver()
// and stop() are called there. The session set is also guarded by a mutex so
// that sessionCount() may be asked from any thread. Each client has its own
// bounded queue (TcpOutputSession); one that falls behind is cut off, the
// others carry on. Log texts are the owner's (TcpServerTexts).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "TcpListener.h"
#include "TcpOutputSession.h"

struct TcpServerTexts {
  std::string acceptErrorPrefix;  // ERROR line of a failed accept, then the system's message
  // The session's name and its log lines, from the peer's "address:port".
  std::function<std::string(const std::string& peer)> sessionName;
  std::function<TcpSessionTexts(const std::string& peer)> sessionTexts;
  // INFO line once a client is accepted and started; empty: no line.
  std::function<std::string(const std::string& peer)> accepted;
};

class TcpBroadcastServer : public std::enable_shared_from_this<TcpBroadcastServer> {
 public:
  TcpBroadcastServer(boost::asio::io_context& io, TcpServerTexts texts, std::chrono::milliseconds acceptRetry,
                     std::size_t sessionQueueLimit = TcpOutputSession::kQueueLimit);

  // IPv4 wildcard address, address reuse, the system's backlog. Throws
  // std::system_error naming the failed step ("open", "set_option", "bind",
  // "listen"). Port 0 takes any free port.
  void open(uint16_t port);
  // Accepts clients until stop().
  void startAccepting();
  // I/O thread: queues the bytes for every client connected now.
  void deliver(std::string_view bytes);
  // I/O thread (or the I/O service no longer runs): closes every session (its
  // `closed` line) and the listener. Final.
  void stop();

  bool listening() const { return listener_->isOpen(); }
  uint16_t localPort() const { return listener_->localPort(); }
  std::size_t sessionCount() const;
  // For sessions accepted from now on (tests use small ones).
  void setSessionQueueLimit(std::size_t bytes) { sessionQueueLimit_ = bytes; }
  TcpListener& listener() { return *listener_; }
  // Told the number of clients after each accept, each departure and stop()
  // (I/O thread). Set before startAccepting().
  void setClientCountHandler(std::function<void(std::size_t)> handler) { clientCountHandler_ = std::move(handler); }

 private:
  void onAccepted(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer);
  void remove(const std::shared_ptr<TcpOutputSession>& session);
  void reportClientCount(std::size_t clients) const;

  TcpServerTexts texts_;
  std::shared_ptr<TcpListener> listener_;
  std::set<std::shared_ptr<TcpOutputSession>> sessions_;
  mutable std::mutex mutex_;
  std::size_t sessionQueueLimit_;
  bool stopped_ = false;
  std::function<void(std::size_t)> clientCountHandler_;
};
