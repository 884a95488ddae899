#pragma once
// outConnect: connects to a program that takes records and writes every
// accepted message to it. Messages accepted while there is no connection are
// not kept for later. Connecting (and reconnecting after a loss) follows
// TcpConnector's schedule.

#include <memory>

#include "NetworkOutputFeed.h"
#include "TcpConnector.h"
#include "TcpOutputSession.h"

class TcpOutputClientFeed : public NetworkOutputFeed {
 public:
  TcpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format, std::string host,
                      uint16_t port);
  ~TcpOutputClientFeed() override;

  void start() override;
  void stop() override;

  // Before start: tests replace the resolver or the random source here.
  TcpConnector& connector();
  bool connected() const { return connected_; }
  const std::shared_ptr<TcpOutputSession>& session() const { return session_; }

 protected:
  void deliver(const std::vector<std::string>& records) override;

 private:
  void onConnected(boost::asio::ip::tcp::socket socket);
  void onSessionEnded(const std::shared_ptr<TcpOutputSession>& session);

  std::string host_;
  uint16_t port_;
  std::shared_ptr<TcpConnector> connector_;
  std::shared_ptr<TcpOutputSession> session_;
  bool connected_ = false;  // once connected, ever
  bool active_ = false;     // between start() and stop()
};
