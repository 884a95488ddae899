#pragma once
// One TCP connection of an output feed (client or server side).
//
// Records are queued per connection and written with one write in flight at
// a time, so records never interleave and each stays valid until written.
// A client that does not keep up cannot make memory grow without bound: when
// its backlog would exceed kQueueLimit bytes the session is closed (and
// logged); other connections are unaffected. The socket and the queue belong
// to the I/O thread.

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "BaseOutputSession.h"

class TcpOutputSession : public BaseOutputSession, public std::enable_shared_from_this<TcpOutputSession> {
 public:
  static constexpr std::size_t kQueueLimit = 4u << 20;  // 4 MiB
  using EndedHandler = std::function<void(const std::shared_ptr<TcpOutputSession>&)>;

  TcpOutputSession(boost::asio::ip::tcp::socket socket, std::string name, FeedFormat format);

  // Called (on the I/O thread) when the session closed itself after a write
  // error or an overflow; not after close() from outside.
  void setEndedHandler(EndedHandler handler) { ended_ = std::move(handler); }
  void setQueueLimit(std::size_t bytes) { queueLimit_ = bytes; }

  // Keep-alive on, then " connected".
  void start() override;
  // Closes the socket: " disconnected", or " error on socket close()".
  void close() override;
  // Formats the record and queues it from the I/O thread.
  void send(const Message& message) override;

  // I/O thread only: appends one record (or several, back to back) to the
  // backlog and starts writing.
  void enqueue(std::string_view records);

  std::size_t backlogBytes() const { return pending_.size() + writing_.size(); }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  void writeNext();
  void onWritten(const boost::system::error_code& ec);
  void end();

  boost::asio::ip::tcp::socket socket_;
  std::string pending_;  // queued, not yet handed to the socket
  std::string writing_;  // the write in flight
  bool writeInFlight_ = false;
  std::size_t queueLimit_ = kQueueLimit;
  EndedHandler ended_;
};

using TcpOutputClientSession = TcpOutputSession;
using TcpOutputServerSession = TcpOutputSession;
