#pragma once
// Where a UDP sender's datagrams go: every address of the resolved host, and
// a socket for the one in use. The first address whose family can be opened
// is used; after a failed send the sender moves on to the next one. I/O
// thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HostResolver.h"

class UdpDestination {
 public:
  explicit UdpDestination(boost::asio::io_context& io) : socket_(io) {}

  // Takes a new answer for the host and uses its first address that opens.
  // False (with the last open error) when none does.
  bool use(const HostResolver::Addresses& addresses, uint16_t port, boost::system::error_code& error);
  // After a failed send: the next address that opens. False when none is
  // left; the address in use then stays.
  bool next(boost::system::error_code& error);
  void close(boost::system::error_code& error);

  boost::asio::ip::udp::socket& socket() { return socket_; }
  // The address in use.
  const boost::asio::ip::udp::endpoint& endpoint() const { return current_; }

 private:
  // From `from` on, the first address whose socket opens.
  bool openFrom(std::size_t from, boost::system::error_code& error);

  boost::asio::ip::udp::socket socket_;
  std::vector<boost::asio::ip::udp::endpoint> endpoints_;
  std::size_t index_ = 0;
  boost::asio::ip::udp::endpoint current_;
};
