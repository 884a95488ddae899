/*
 * Holds every endpoint of a host and one socket for the endpoint in use. use() restarts from the
 * first endpoint and next() continues after index_; both go through openFrom(), which reopens the
 * socket only when the endpoint's family differs from that of the socket already open.
 */
#include "UdpDestination.h"

#include <boost/asio/error.hpp>

using boost::asio::ip::udp;

bool UdpDestination::use(const HostResolver::Addresses& addresses, uint16_t port, boost::system::error_code& error) {
  endpoints_.clear();
  for (const auto& address : addresses) endpoints_.emplace_back(address, port);
  // Preset so that an empty address list, for which the loop never runs, returns false with
  // host_not_found.
  error = boost::asio::error::host_not_found;
  return openFrom(0, error);
}

bool UdpDestination::next(boost::system::error_code& error) { return openFrom(index_ + 1, error); }

bool UdpDestination::openFrom(std::size_t from, boost::system::error_code& error) {
  for (std::size_t i = from; i < endpoints_.size(); ++i) {
    const udp family = endpoints_[i].protocol();
    // The error is cleared after this, so only the outcome of open() decides whether this endpoint
    // is used.
    if (socket_.is_open() && socket_.local_endpoint(error).protocol() != family) socket_.close(error);
    error.clear();
    if (!socket_.is_open()) socket_.open(family, error);
    if (error) continue;
    index_ = i;
    current_ = endpoints_[i];
    return true;
  }
  return false;
}

void UdpDestination::close(boost::system::error_code& error) {
  if (socket_.is_open()) socket_.close(error);
  endpoints_.clear();
  index_ = 0;
}
