#pragma once
// UDP sender of the AIS program (--udp host:port): every sentence becomes one
// datagram to one destination.
//
// The host name is resolved in the background (15 s limit) and again 15 s after
// any failure. `send` may be called from any thread: it posts the sentence to
// the I/O service, which sends datagrams one at a time and in order. Sentences
// before the destination is known are dropped.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class UdpConnect : public std::enable_shared_from_this<UdpConnect> {
 public:
  static constexpr std::chrono::seconds kResolveTimeout{15};
  static constexpr std::chrono::seconds kReconnectDelay{15};
  static constexpr std::size_t kQueueLimit = 1 << 20;  // bytes waiting for the socket

  UdpConnect(boost::asio::io_context& io, std::string host, uint16_t port);
  virtual ~UdpConnect();

  // Any thread.
  virtual void send(const std::string& text);
  // Starts a resolution (I/O thread, or before the I/O service runs).
  virtual void resolve();
  // Final: timers, resolver and socket shut. Same threads as resolve.
  virtual void stop();

  bool resolved() const { return resolved_; }
  bool reconnectPending() const { return reconnectPending_; }
  const boost::asio::ip::udp::endpoint& destination() const { return destination_; }
  std::size_t datagramsSent() const { return datagramsSent_; }

 private:
  void onResolved(const boost::system::error_code& ec, const boost::asio::ip::udp::resolver::results_type& results);
  void onResolveTimeout(const boost::system::error_code& ec);
  void scheduleReconnect();
  void enqueue(const std::shared_ptr<const std::string>& text);
  void sendNext();

  boost::asio::io_context& io_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::resolver resolver_;
  boost::asio::steady_timer resolveTimer_;
  boost::asio::steady_timer reconnectTimer_;
  std::string host_;
  uint16_t port_;
  boost::asio::ip::udp::endpoint destination_;
  bool resolved_ = false;
  std::atomic<bool> stopped_{false};

  bool resolving_ = false;
  bool reconnectPending_ = false;
  bool sendFailing_ = false;  // one log line and one re-resolution per failing episode
  bool sending_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t datagramsSent_ = 0;
};
