#pragma once
// UDP sender of the AIS program (--udp host:port): every sentence becomes one
// datagram to one destination. The shared UdpSender with Marlowen's log lines.
//
// The host name is resolved in the background (15 s limit) and again 15 s after
// any failure; after a send error the host's next address is used, or, with
// none left, the known destination stays in use while it is resolved again. `send` may be called from any thread: it posts the
// sentence to the I/O service, which sends datagrams one at a time and in
// order. Sentences before the destination is known are dropped.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "UdpSender.h"

class UdpConnect : public std::enable_shared_from_this<UdpConnect> {
 public:
  static constexpr std::chrono::seconds kResolveTimeout{15};
  static constexpr std::chrono::seconds kReconnectDelay{15};
  static constexpr std::size_t kQueueLimit = 1 << 20;  // bytes waiting for the socket

  UdpConnect(boost::asio::io_context& io, std::string host, uint16_t port);
  virtual ~UdpConnect();

  // Any thread.
  virtual void send(const std::string& text);
  // Starts the first resolution (I/O thread, or before the I/O service runs).
  virtual void resolve();
  // Final: timers, resolver and socket shut. Same threads as resolve.
  virtual void stop();

  // I/O thread.
  bool resolved() const { return sender_->ready(); }
  bool reconnectPending() const { return sender_->retryPending(); }
  const boost::asio::ip::udp::endpoint& destination() const { return sender_->destination(); }
  std::size_t datagramsSent() const { return sender_->datagramsSent(); }

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<UdpSender> sender_;
  std::atomic<bool> stopped_{false};
};
