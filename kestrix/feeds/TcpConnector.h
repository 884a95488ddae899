#pragma once
// Establishes the one connection of a TCP client feed: resolve the host (5 s
// limit), connect (10 s limit), and after any failure wait and start over
// with a growing, randomised delay (10, ~20, ~40 … ~600 s; back to 10 after a
// success). A connection that is later lost starts the same schedule.
//
// Every step carries the number of the attempt it belongs to; completions of
// an attempt that is no longer current (timed out, superseded, stopped) are
// ignored, and an abandoned connection attempt's socket is closed. I/O thread
// only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FeedTimings.h"
#include "HostResolver.h"

class TcpConnector : public std::enable_shared_from_this<TcpConnector> {
 public:
  using ConnectedHandler = std::function<void(boost::asio::ip::tcp::socket)>;

  // `output` selects the log texts of an output feed.
  TcpConnector(boost::asio::io_context& io, std::string feedName, std::string host, uint16_t port, bool output,
               const FeedTimings& timings);

  void setConnectedHandler(ConnectedHandler handler) { connected_ = std::move(handler); }
  void setResolver(std::unique_ptr<HostResolver> resolver) { resolver_ = std::move(resolver); }
  void setRandom(std::function<uint32_t()> random) { random_ = std::move(random); }

  // Begins with resolving.
  void start();
  // Abandons whatever is pending; later completions do nothing.
  void stop();
  // The established connection was lost: wait, then connect again.
  void connectionLost();

  bool running() const { return running_; }
  // Seconds of the next reconnect wait.
  uint32_t reconnectDelay() const { return delay_; }

 private:
  void resolve();
  void connect(const boost::asio::ip::address& address);
  void scheduleReconnect();
  void closeAttemptSocket();

  boost::asio::io_context& io_;
  std::string name_;
  std::string host_;
  uint16_t port_;
  bool output_;
  FeedTimings timings_;
  std::unique_ptr<HostResolver> resolver_;
  boost::asio::steady_timer timer_;
  boost::asio::ip::tcp::socket socket_;  // the attempt in progress
  ConnectedHandler connected_;
  std::function<uint32_t()> random_;
  uint32_t delay_ = kFirstReconnectDelay;
  uint64_t attempt_ = 0;
  bool running_ = false;
};
