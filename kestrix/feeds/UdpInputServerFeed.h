#pragma once
// inServerUdp: receives sbs or kx2 records in UDP datagrams on a local port.
// Each sender (address and port) has its own session and framer; senders
// silent for 121 seconds are forgotten (checked every 5 seconds). A receive
// error is logged and receiving goes on. I/O thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <map>
#include <memory>

#include "BaseInputFeed.h"
#include "UdpInputServerSession.h"

class UdpInputServerFeed : public BaseInputFeed {
 public:
  static constexpr std::size_t kDatagramSize = 4096;

  UdpInputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format, uint16_t port);

  uint16_t localPort() const;
  std::size_t sessionCount() const { return sessions_.size(); }
  // Forgets every sender whose last datagram is kUdpSenderIdleSeconds or more
  // before `now` (the clean timer calls it with the current time).
  void removeIdleSessions(uint32_t now);
  // Tests: ends the pending receive with `error`, as if the system had
  // reported it. I/O thread.
  void failPendingReceive(const boost::system::error_code& error);

 protected:
  void doStart() override;
  void doStop() override;

 private:
  void receive();
  void onReceive(const boost::system::error_code& ec, std::size_t bytes);
  void armCleanTimer();

  boost::asio::ip::udp::socket socket_;
  uint16_t port_;
  std::array<char, kDatagramSize> buffer_{};
  boost::asio::ip::udp::endpoint sender_;
  boost::asio::steady_timer cleanTimer_;
  boost::asio::steady_timer retryTimer_;
  std::map<boost::asio::ip::udp::endpoint, std::shared_ptr<UdpInputServerSession>> sessions_;
};
