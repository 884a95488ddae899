#include "FeedTestSupport.h"

#include <poll.h>

namespace feedtest {

bool TestClient::readSome(std::chrono::milliseconds wait) {
  pollfd fd{socket_.native_handle(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[65536];
  boost::system::error_code ec;
  const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
  if (ec) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, n);
  return true;
}

}  // namespace feedtest
