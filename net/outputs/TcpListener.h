#pragma once
// The listening socket of a TCP server and its accept loop. Accept errors
// other than cancellation (for example running out of descriptors) are logged
// (the owner's text, then the system's message) and accepting resumes after a
// pause, since retrying at once would spin. I/O thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <functional>
#include <memory>
#include <string>

class TcpListener : public std::enable_shared_from_this<TcpListener> {
 public:
  using AcceptedHandler =
      std::function<void(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer)>;
  using AcceptErrorHandler = std::function<void(const boost::system::error_code& error)>;

  // `acceptErrorPrefix` starts the ERROR line of a failed accept.
  TcpListener(boost::asio::io_context& io, std::string acceptErrorPrefix, std::chrono::milliseconds acceptRetry);

  // IPv4 wildcard address, address reuse, the system's backlog. Throws
  // std::system_error naming the step that failed ("open",
  // "set_option", "bind", "listen") with the system's message.
  void open(uint16_t port);
  // Accepts until close(); `handler` gets each connection with its peer.
  void startAccepting(AcceptedHandler handler);
  // Reports a failed accept in place of the ERROR line (the pause stays):
  // for an owner that logs a run of failures once.
  void setAcceptErrorHandler(AcceptErrorHandler handler) { errorHandler_ = std::move(handler); }
  void close();

  bool isOpen() const { return open_; }
  // The bound port (useful when 0 was asked for).
  uint16_t localPort() const;

  // Completion of one accept; public so tests can hand it an error.
  void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  bool retryArmed() const { return retryArmed_; }
  std::chrono::steady_clock::time_point retryExpiry() const { return retry_.expiry(); }

 private:
  void accept();

  std::string acceptErrorPrefix_;
  std::chrono::milliseconds acceptRetry_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  AcceptedHandler handler_;
  AcceptErrorHandler errorHandler_;
  bool open_ = false;
  bool retryArmed_ = false;
};
