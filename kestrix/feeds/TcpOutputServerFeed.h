#pragma once
// outServer: listens on a TCP port and writes every accepted message to each
// connected client, formatted once per message. A client that goes away (a
// write fails) or falls too far behind is closed and leaves the set; the
// others are unaffected. The server itself is the shared TcpBroadcastServer
// with Kestrix's log lines.

#include <boost/asio/io_context.hpp>

#include <memory>

#include "NetworkOutputFeed.h"
#include "TcpBroadcastServer.h"

class TcpOutputServerFeed : public NetworkOutputFeed {
 public:
  TcpOutputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format, uint16_t port);
  ~TcpOutputServerFeed() override;

  // Throws std::system_error ("bind: ...") when the port cannot be bound.
  void start() override;
  void stop() override;

  uint16_t localPort() const { return server_ ? server_->localPort() : 0; }
  std::size_t sessionCount() const { return server_ ? server_->sessionCount() : 0; }
  // Tests: a smaller backlog limit for sessions accepted from now on.
  void setSessionQueueLimit(std::size_t bytes) {
    sessionQueueLimit_ = bytes;
    if (server_) server_->setSessionQueueLimit(bytes);
  }

 protected:
  void deliver(const std::vector<std::string>& records) override;

 private:
  uint16_t port_;
  std::shared_ptr<TcpBroadcastServer> server_;
  std::size_t sessionQueueLimit_ = TcpOutputSession::kQueueLimit;
  std::string joined_;  // the records of one delivery, back to back
};
