#pragma once
// Asynchronous IPv4 name resolution for the client feeds and senders. The port is passed
// as a number, so no service database entry is needed. Tests replace it with
// a resolver whose answers they control.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <string>

class HostResolver {
 public:
  using Handler = std::function<void(const boost::system::error_code&, const boost::asio::ip::address&)>;

  explicit HostResolver(boost::asio::io_context& io) : resolver_(io) {}
  virtual ~HostResolver() = default;

  // Calls `handler` on the I/O thread with the first address found, or an
  // error (operation_aborted after cancel()).
  virtual void resolve(const std::string& host, uint16_t port, Handler handler);
  virtual void cancel();

 private:
  boost::asio::ip::tcp::resolver resolver_;
};
