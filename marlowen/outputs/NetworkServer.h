#pragma once
// TCP server of the AIS program (--net): every connected client receives every
// sentence.
//
// `broadcast` may be called from any thread (the two channel threads do); it
// posts the sentence to the I/O service, so each client socket is only ever
// used on the I/O thread and writes to one client go out whole and in order.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class NetworkSession;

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
  std::size_t sessionCount() const;

  // Completion of one accept; on an error other than cancellation the error
  // is logged and accepting resumes after kAcceptRetryDelay.
  void onAccept(const std::shared_ptr<NetworkSession>& session, const boost::system::error_code& ec);
  bool acceptPending() const { return acceptPending_; }
  bool acceptRetryArmed() const { return retryArmed_; }
  std::chrono::steady_clock::time_point acceptRetryExpiry() const { return retryTimer_.expiry(); }

  // A session that ended on its own leaves the set (no-op when already gone).
  void removeSession(const std::shared_ptr<NetworkSession>& session);

 private:
  void listen(uint16_t port);
  void accept();
  void deliver(const std::shared_ptr<const std::string>& text);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retryTimer_;
  std::set<std::shared_ptr<NetworkSession>> sessions_;
  mutable std::mutex mutex_;
  std::size_t queueLimit_;
  uint16_t port_ = 0;
  bool stopped_ = false;
  bool acceptPending_ = false;
  bool retryArmed_ = false;
};
