#pragma once
// One TCP connection that only receives: a client of a broadcast server, or
// the connection of an output client feed.
//
// Bytes are queued per connection and written with one write in flight at a
// time, so records never interleave and each stays valid until written. A
// client that does not keep up cannot make memory grow without bound: when its
// backlog would exceed the queue limit the session is closed; other
// connections are unaffected. The socket and the queue belong to the I/O
// thread. What the session logs is its owner's choice (TcpSessionTexts), so
// each program keeps its own lines.

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "KeepAlive.h"

struct TcpSessionTexts {
  std::string started;        // INFO when the session starts; empty: no line
  std::string closed;         // INFO when the owner closes it
  std::string ended;          // INFO when it closes itself (write or read error, overflow)
  std::string closeFailed;    // ERROR instead of closed/ended when closing the socket fails; empty: never
  std::string tooSlowPrefix;  // ERROR before an overflow close, then "<limit> bytes waiting, connection closed"
  KeepAliveReport keepAlive = KeepAliveReport::Log;
  // Read (and discard) what the peer sends, so a closed connection is noticed
  // without waiting for a write to fail.
  bool readAndDiscard = false;
};

class TcpOutputSession : public std::enable_shared_from_this<TcpOutputSession> {
 public:
  static constexpr std::size_t kQueueLimit = 4u << 20;  // 4 MiB
  using EndedHandler = std::function<void(const std::shared_ptr<TcpOutputSession>&)>;

  TcpOutputSession(boost::asio::ip::tcp::socket socket, std::string name, TcpSessionTexts texts);

  // Called (on the I/O thread) when the session closed itself after a write
  // error, a read error or an overflow; not after close() from outside.
  void setEndedHandler(EndedHandler handler) { ended_ = std::move(handler); }
  void setQueueLimit(std::size_t bytes) { queueLimit_ = bytes; }

  // Marks the session running, logs `started`, keep-alive on, first read.
  void start();
  // Closes the socket (log `closed` or `closeFailed`); nothing more is written.
  void close();
  // Appends one record (or several, back to back) to the backlog and starts
  // writing. Ignored once the session no longer runs.
  void enqueue(std::string_view records);

  bool running() const { return running_; }
  const std::string& name() const { return name_; }
  std::size_t backlogBytes() const { return pending_.size() + writing_.size(); }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  void read();
  void writeNext();
  void onWritten(const boost::system::error_code& ec);
  void end();
  void closeSocket(const std::string& text);

  boost::asio::ip::tcp::socket socket_;
  std::string name_;
  TcpSessionTexts texts_;
  std::string pending_;  // queued, not yet handed to the socket
  std::string writing_;  // the write in flight
  std::array<char, 256> readBuffer_{};
  bool running_ = false;
  bool writeInFlight_ = false;
  std::size_t queueLimit_ = kQueueLimit;
  EndedHandler ended_;
};
