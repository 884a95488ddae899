#pragma once
// Resolves a host and connects to it, each step with its own time limit: the
// TCP client feeds and the HTTP client. Every address the name has (IPv6 and
// IPv4) is tried in turn until one accepts; the connect time limit covers the
// whole walk. One attempt at a time: start() abandons the previous one,
// cancel() ends the current one; an abandoned attempt's socket is closed and
// its handlers are never called. I/O thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HostResolver.h"

struct TcpConnectLimits {
  std::chrono::milliseconds resolve{5000};
  std::chrono::milliseconds connect{10000};  // all addresses together
};

// What an attempt reports; each handler may be empty.
struct TcpConnectHandlers {
  enum class Step { Resolve, Connect };
  // Before each address is tried.
  std::function<void(const boost::asio::ip::tcp::endpoint&)> trying;
  std::function<void(boost::asio::ip::tcp::socket, const boost::asio::ip::tcp::endpoint&)> connected;
  // The step that failed and why: timed_out when its limit passed; for
  // Connect, the last address's error.
  std::function<void(Step, const boost::system::error_code&)> failed;
};

class TcpConnect : public std::enable_shared_from_this<TcpConnect> {
 public:
  explicit TcpConnect(boost::asio::io_context& io, HostResolver::Lookup lookup = HostResolver::systemLookup);

  void start(const std::string& host, uint16_t port, TcpConnectLimits limits, TcpConnectHandlers handlers);
  void cancel();

 private:
  void connect(const HostResolver::Addresses& addresses, uint16_t port, std::chrono::milliseconds limit);
  void finish(TcpConnectHandlers::Step step, const boost::system::error_code& error);

  boost::asio::io_context& io_;
  HostResolver resolver_;
  boost::asio::steady_timer deadline_;
  std::shared_ptr<boost::asio::ip::tcp::socket> socket_;  // the attempt's; each attempt has its own
  TcpConnectHandlers handlers_;
  uint64_t attempt_ = 0;  // completions of an abandoned attempt are ignored
};
