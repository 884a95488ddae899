#pragma once
// One TCP connection of an input feed (client or server side): reads up to
// 1,024 bytes at a time, frames records and hands each message to the
// processor with the time of the read. While the processor cannot take more
// (its output queue is nearly full) the session stops reading, so the peer
// is slowed down by TCP instead of losing records, and looks again every
// kBackPressurePoll. When the connection ends (peer closed, reset, error) the
// session logs " disconnected", closes its socket and tells its owner once.
// Runs on the I/O thread only.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "BaseInputSession.h"
#include "FeedTimings.h"

class TcpInputSession : public BaseInputSession, public std::enable_shared_from_this<TcpInputSession> {
 public:
  static constexpr std::size_t kReadSize = 1024;
  static constexpr std::chrono::milliseconds kBackPressurePoll{20};
  using EndedHandler = std::function<void(const std::shared_ptr<TcpInputSession>&)>;

  // `sourceName` becomes the sourceId of every message received.
  TcpInputSession(boost::asio::ip::tcp::socket socket, std::string name, FeedFormat format, MessageSink* processor,
                  std::string sourceName, std::function<uint32_t()> now);

  // Called (on the I/O thread) when the connection ended by itself; not after
  // stop().
  void setEndedHandler(EndedHandler handler) { ended_ = std::move(handler); }

  void start() override;
  // Closes the socket; nothing is logged and the ended handler is not called.
  void stop() override;

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  void read();
  // Reads on when the processor has room, else waits for it.
  void readWhenThereIsRoom();
  void onRead(const boost::system::error_code& ec, std::size_t bytes);
  void closeSocket();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer roomTimer_;
  std::string sourceName_;
  std::function<uint32_t()> now_;
  EndedHandler ended_;
  std::array<char, kReadSize> buffer_{};
  std::vector<Message> messages_;
};

// Client and server connections behave the same.
using TcpInputClientSession = TcpInputSession;
using TcpInputServerSession = TcpInputSession;
