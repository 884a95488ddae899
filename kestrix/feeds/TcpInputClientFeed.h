#pragma once
// inConnect / inConnectId: connects to another receiver and reads its sbs or
// kx2 records. At most one connection; establishing it (and re-establishing
// it after a loss) follows TcpConnector's schedule.

#include <boost/asio/io_context.hpp>

#include <memory>

#include "BaseInputFeed.h"
#include "TcpConnector.h"
#include "TcpInputSession.h"

class TcpInputClientFeed : public BaseInputFeed {
 public:
  TcpInputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format, std::string host,
                     uint16_t port);
  ~TcpInputClientFeed() override;

  // Before start: tests replace the resolver or the random source here.
  TcpConnector& connector();
  const std::shared_ptr<TcpInputSession>& session() const { return session_; }

 protected:
  void doStart() override;
  void doStop() override;

 private:
  void onConnected(boost::asio::ip::tcp::socket socket);
  void onSessionEnded(const std::shared_ptr<TcpInputSession>& session);

  boost::asio::io_context& io_;
  std::string host_;
  uint16_t port_;
  std::shared_ptr<TcpConnector> connector_;
  std::shared_ptr<TcpInputSession> session_;
};
