#pragma once
// Establishes the one connection of a TCP client feed: resolve the host (5 s
// limit), connect to its addresses in turn (10 s limit for all), and after
// any failure wait and start over with a growing, randomised delay (10, ~20,
// ~40 … ~600 s; back to 10 after a success). A connection that is later lost
// starts the same schedule. Each attempt is a TcpConnect; this class keeps the
// schedule and the feed's log lines. I/O thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FeedTimings.h"
#include "TcpConnect.h"

class TcpConnector : public std::enable_shared_from_this<TcpConnector> {
 public:
  using ConnectedHandler = std::function<void(boost::asio::ip::tcp::socket)>;

  // `output` selects the log texts of an output feed.
  TcpConnector(boost::asio::io_context& io, std::string feedName, std::string host, uint16_t port, bool output,
               const FeedTimings& timings);

  void setConnectedHandler(ConnectedHandler handler) { connected_ = std::move(handler); }
  // Before start: tests script the name lookups.
  void setLookup(HostResolver::Lookup lookup);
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
  void connect();
  void onTrying(const boost::asio::ip::tcp::endpoint& endpoint);
  void onFailed(TcpConnectHandlers::Step step, const boost::system::error_code& error);
  void scheduleReconnect();

  boost::asio::io_context& io_;
  std::string name_;
  std::string host_;
  uint16_t port_;
  bool output_;
  FeedTimings timings_;
  std::shared_ptr<TcpConnect> attempt_;
  boost::asio::steady_timer timer_;  // the reconnect wait
  ConnectedHandler connected_;
  std::function<uint32_t()> random_;
  uint32_t delay_ = kFirstReconnectDelay;
  uint64_t wait_ = 0;  // completions of an abandoned reconnect wait are ignored
  bool running_ = false;
};
