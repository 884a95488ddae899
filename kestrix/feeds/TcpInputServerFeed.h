#pragma once
// inServer / inServerId: listens on a TCP port; every connection is a session
// reading sbs or kx2 records. A session whose connection ends closes its
// socket and leaves the set, so peers coming and going leave nothing behind.

#include <boost/asio/io_context.hpp>

#include <memory>
#include <set>

#include "BaseInputFeed.h"
#include "TcpInputSession.h"
#include "TcpListener.h"

class TcpInputServerFeed : public BaseInputFeed {
 public:
  TcpInputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format, uint16_t port);
  ~TcpInputServerFeed() override;

  uint16_t localPort() const { return listener_ ? listener_->localPort() : 0; }
  std::size_t sessionCount() const { return sessions_.size(); }

 protected:
  void doStart() override;
  void doStop() override;

 private:
  void onAccepted(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer);

  boost::asio::io_context& io_;
  uint16_t port_;
  std::shared_ptr<TcpListener> listener_;
  std::set<std::shared_ptr<TcpInputSession>> sessions_;
};
