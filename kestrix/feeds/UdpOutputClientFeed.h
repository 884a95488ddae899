#pragma once
// outConnectUdp: sends every accepted message as one datagram to a host and
// port. The host is resolved when the feed starts (15 s limit); after a
// failed or timed-out resolution, or a failed send, the feed stops sending
// and resolves again 15 seconds later. I/O thread, apart from send().

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "HostResolver.h"
#include "NetworkOutputFeed.h"

class UdpOutputClientFeed : public NetworkOutputFeed {
 public:
  UdpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format, std::string host,
                      uint16_t port);
  ~UdpOutputClientFeed() override;

  void start() override;
  void stop() override;

  // Before start: tests replace the resolver.
  void setResolver(std::unique_ptr<HostResolver> resolver) { resolver_ = std::move(resolver); }
  bool ready() const { return ready_; }

 protected:
  void deliver(const std::vector<std::string>& records) override;

 private:
  void resolve();
  void retryLater();

  std::string host_;
  uint16_t port_;
  std::unique_ptr<HostResolver> resolver_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint target_;
  boost::asio::steady_timer timer_;
  uint64_t attempt_ = 0;
  bool ready_ = false;
  bool active_ = false;
};
