#pragma once
// TCP server of the AIS program (--net): every connected client receives every
// sentence. The shared TcpBroadcastServer with Marlowen's log lines
// ("Connected ADDRESS", "Disconnected ADDRESS").
//
// `broadcast` may be called from any thread (the two channel threads do); it
// posts the sentence to the I/O service, so each client socket is only ever
// used on the I/O thread and writes to one client go out whole and in order.
// Clients' data is read and discarded; a client that stops reading is cut off
// at its queue limit.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TcpBroadcastServer.h"

class NetworkServer : public std::enable_shared_from_this<NetworkServer> {
 public:
  static constexpr std::size_t kDefaultQueueLimit = 1 << 20;  // bytes per client
  static constexpr std::chrono::milliseconds kAcceptRetryDelay{1000};

  // Opens, binds (all IPv4 interfaces) and listens, then starts accepting.
  // Throws std::system_error naming the failed step: "open",
  // "set_option", "bind" or "listen". Port 0 takes any free port.
  static std::shared_ptr<NetworkServer> create(boost::asio::io_context& io, uint16_t port,
                                               std::size_t queueLimitBytes = kDefaultQueueLimit);

 private:
  // Only `create` can name it, so every server is owned by a shared_ptr.
  struct CreateKey {
    explicit CreateKey() = default;
  };

 public:
  NetworkServer(CreateKey, boost::asio::io_context& io, std::size_t queueLimitBytes);
  ~NetworkServer();

  // Any thread: sends the text to every client connected when it is handled.
  void broadcast(const std::string& text);
  // Closes every session and the acceptor. Call on the I/O thread or after
  // the I/O service has stopped running.
  void stop();

  uint16_t port() const { return port_; }
  std::size_t sessionCount() const { return server_->sessionCount(); }
  // The transport underneath (tests reach its accept loop through it).
  TcpBroadcastServer& transport() { return *server_; }

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<TcpBroadcastServer> server_;
  uint16_t port_ = 0;
  bool stopped_ = false;
};
