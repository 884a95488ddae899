#pragma once
// The listening socket of a TCP server feed and its accept loop. Accept
// errors other than cancellation (for example running out of descriptors)
// are logged and accepting resumes after a pause. I/O thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <string>

#include "FeedTimings.h"

class TcpListener : public std::enable_shared_from_this<TcpListener> {
 public:
  using AcceptedHandler =
      std::function<void(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer)>;

  TcpListener(boost::asio::io_context& io, std::string feedName, const FeedTimings& timings);

  // IPv4 wildcard address, address reuse, the system's backlog. Throws
  // std::system_error naming the step that failed ("open",
  // "set_option", "bind", "listen") with the system's message.
  void open(uint16_t port);
  // Accepts until close(); `handler` gets each connection with its peer.
  void startAccepting(AcceptedHandler handler);
  void close();

  bool isOpen() const { return open_; }
  // The bound port (useful when 0 was asked for).
  uint16_t localPort() const;

 private:
  void accept();
  void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

  std::string name_;
  FeedTimings timings_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  AcceptedHandler handler_;
  bool open_ = false;
};
