#pragma once
// One TCP client of the AIS sentence server.
//
// Lives on the I/O thread: the server hands it sentences there, it writes them
// one at a time and in order, and reads (and discards) whatever the client
// sends so a closed connection is noticed. A client that stops reading is cut
// off once its queue passes the limit instead of holding memory without bound.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class NetworkServer;

class NetworkSession : public std::enable_shared_from_this<NetworkSession> {
 public:
  NetworkSession(boost::asio::io_context& io, std::weak_ptr<NetworkServer> server, std::size_t queueLimitBytes);

  boost::asio::ip::tcp::socket& socket() { return socket_; }

  // After the accept: address text, keep-alive, first read.
  void start();
  // Queues one sentence for writing (I/O thread).
  void send(std::shared_ptr<const std::string> text);
  // Server shutdown: the session ends without a "Disconnected" line.
  void close();

  const std::string& address() const { return address_; }
  std::size_t queuedBytes() const { return queuedBytes_; }

 private:
  void read();
  void write();
  // A failed read or write, or an overfull queue: log once and leave the server.
  void end();

  boost::asio::ip::tcp::socket socket_;
  std::array<char, 256> readBuffer_{};
  std::weak_ptr<NetworkServer> server_;
  std::string address_;
  bool closing_ = false;
  bool ended_ = false;
  bool writing_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t queueLimit_;
};

// Switches on TCP keep-alive: first probe after 30 s idle, then every 5 s.
// Returns 0 or the errno of the failing option.
int enableKeepAlive(int fd);
