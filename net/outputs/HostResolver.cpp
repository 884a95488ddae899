/*
 * Resolves a host name to one IPv4 address for a TCP connection and passes it to a callback;
 * cancel() aborts a lookup that is still pending.
 */
#include "HostResolver.h"

#include <boost/asio/error.hpp>

void HostResolver::resolve(const std::string& host, uint16_t port, Handler handler) {
  using boost::asio::ip::tcp;
  resolver_.async_resolve(tcp::v4(), host, std::to_string(port), tcp::resolver::numeric_service,
                          [handler = std::move(handler)](const boost::system::error_code& ec,
                                                         const tcp::resolver::results_type& results) {
                            if (ec) {
                              handler(ec, {});
                            } else if (results.empty()) {
                              // An empty result without an error becomes host_not_found, so the
                              // handler gets either an error or an address, never an empty
                              // success.
                              handler(boost::asio::error::host_not_found, {});
                            } else {
                              handler(ec, results.begin()->endpoint().address());
                            }
                          });
}

void HostResolver::cancel() { resolver_.cancel(); }
