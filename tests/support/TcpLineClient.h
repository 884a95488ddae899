#pragma once
// A TCP client of a program under test that reads the lines a server sends
// (each ending in CR LF), for a bounded time.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TcpLineClient {
 public:
  // Connects to 127.0.0.1:port; throws boost::system::system_error.
  explicit TcpLineClient(uint16_t port);

  // "127.0.0.1:N": how the server names this client in its log.
  std::string address() const;
  // Reads until `count` lines have come in all, the server has closed, or
  // `timeout` has passed; every line so far, without its CR LF.
  const std::vector<std::string>& readLines(std::size_t count, std::chrono::milliseconds timeout);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string pending_;
  std::vector<std::string> lines_;
};
