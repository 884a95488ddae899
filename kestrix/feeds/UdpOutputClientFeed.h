#pragma once
// outConnectUdp: sends every accepted message as one datagram to a host and
// port. The host is resolved when the feed starts (15 s limit); after a
// failed or timed-out resolution, or a failed send to every address of the
// host, the feed stops sending and resolves again 15 seconds later (the shared UdpSender with Kestrix's
// log lines). I/O thread, apart from send().

#include <boost/asio/io_context.hpp>

#include <memory>

#include "NetworkOutputFeed.h"
#include "UdpSender.h"

class UdpOutputClientFeed : public NetworkOutputFeed {
 public:
  UdpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format, std::string host,
                      uint16_t port);
  ~UdpOutputClientFeed() override;

  void start() override;
  void stop() override;

  // Before start: tests script the name lookups.
  void setLookup(HostResolver::Lookup lookup) { lookup_ = std::move(lookup); }
  bool ready() const { return sender_ && sender_->ready(); }

 protected:
  void deliver(const std::vector<std::string>& records) override;

 private:
  std::string host_;
  uint16_t port_;
  HostResolver::Lookup lookup_;
  std::shared_ptr<UdpSender> sender_;
};
