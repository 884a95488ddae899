/*
 * Connects a blocking socket to the loopback port and collects the CR LF-terminated lines the
 * server sends, keeping both the finished lines and any unfinished tail across readLines calls.
 */
#include "TcpLineClient.h"

#include <poll.h>

TcpLineClient::TcpLineClient(uint16_t port) : socket_(io_) {
  socket_.connect({boost::asio::ip::address_v4::loopback(), port});
}

std::string TcpLineClient::address() const {
  return "127.0.0.1:" + std::to_string(socket_.local_endpoint().port());
}

const std::vector<std::string>& TcpLineClient::readLines(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (lines_.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{socket_.native_handle(), POLLIN, 0};
    // Waits at most 200 ms so the loop checks the deadline again; a timeout or a poll error just
    // starts the next turn.
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buffer[4096];
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
    if (ec) break;  // closed by the server
    pending_.append(buffer, n);
    // A tail without CR LF stays in pending_ until a later read completes it.
    for (auto end = pending_.find("\r\n"); end != std::string::npos; end = pending_.find("\r\n")) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 2);
    }
  }
  return lines_;
}
