#pragma once
// One accepted connection of the HttpServer: moves bytes between its socket
// and its HttpConnection. Like the poll loop it replaces, it reads only while
// the connection wants input and sends while output waits, with non-blocking
// calls once Asio reports the socket ready, so the output storage is never
// held by an operation in flight and a client that does not read stops
// costing input.
//
// Lives through shared_from_this() in its completion handlers; a wait ended by
// close() (operation_aborted) is a quiet end. I/O thread only.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HttpConnection.h"

class HttpServer;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  using Clock = std::function<int64_t()>;  // seconds since the epoch

  static constexpr std::size_t kReceiveChunk = 2048;

  HttpSession(boost::asio::ip::tcp::socket socket, const HttpConnection::Services& services,
              std::weak_ptr<HttpServer> server, Clock clock, std::string remoteIp, uint16_t remotePort);

  void start();
  // Moves what can be moved now: the connection's pending work, output to
  // the socket, and a wait for input when it wants some.
  void serve();
  // Ends a connection without traffic for more than `idleSeconds`.
  void closeIfIdle(int64_t now, int64_t idleSeconds);
  // Closes the socket; the server has let go of the session already.
  void close();

 private:
  void send();
  void onReadable(const boost::system::error_code& ec);
  void onWritable(const boost::system::error_code& ec);
  void end();

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<HttpConnection> connection_;
  std::weak_ptr<HttpServer> server_;
  Clock clock_;
  int64_t lastIo_;
  bool waitingToRead_ = false;
  bool waitingToWrite_ = false;
  bool closed_ = false;
};
