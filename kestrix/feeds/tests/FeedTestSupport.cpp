/*
 * Out-of-line parts of the feed test helpers: bounded waits on blocking sockets, done by calling
 * poll() before each read or accept, a message factory with a fixed msgno and flight id, and a
 * count of the entries in /proc/self/fd.
 */
#include "FeedTestSupport.h"
#include "TestMessages.h"

#include <dirent.h>
#include <poll.h>

namespace feedtest {

bool TestClient::readSome(std::chrono::milliseconds wait) {
  pollfd fd{socket_.native_handle(), POLLIN, 0};
  // A timeout or poll failure returns false without marking the connection closed, so callers keep
  // looping until their own deadline; only a read error, end of stream included, sets closed_.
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

std::unique_ptr<TestClient> TestServer::accept(std::chrono::milliseconds timeout) {
  pollfd fd{acceptor_.native_handle(), POLLIN, 0};
  // Polling first bounds the otherwise blocking accept; the new client shares the server's
  // io_context through the shared_ptr.
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return nullptr;
  boost::asio::ip::tcp::socket socket(*io_);
  boost::system::error_code ec;
  acceptor_.accept(socket, ec);
  if (ec) return nullptr;
  return std::make_unique<TestClient>(io_, std::move(socket));
}

Message message(int n, std::size_t textSize) {
  Message m = downlink("N" + std::to_string(n), std::string(textSize, 'T'));
  m.msgno = "M001";
  m.flightid = "AB1234";
  return m;
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (const dirent* entry = ::readdir(dir)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n - 1;  // the directory stream itself
}

}  // namespace feedtest
