#pragma once
// Helpers of the feed tests: log capture safe across threads, an I/O thread,
// a message sink that records what it gets, and plain blocking loopback
// sockets for the test's side of a connection.

#include "IoThread.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <future>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "LogCapture.h"
#include "Message.h"
#include "MessageSink.h"

namespace feedtest {

using namespace std::chrono_literals;

struct Received {
  uint32_t time;
  Message message;
};

class RecordingSink : public MessageSink {
 public:
  void processMessage(uint32_t time, const Message& message) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      received_.push_back({time, message});
    }
    changed_.notify_all();
  }
  bool waitForCount(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
  }
  std::vector<Received> received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }
  // A sink that reports itself full asks TCP inputs to stop reading.
  bool acceptsMore() const override { return !full_; }
  void setFull(bool full) { full_ = full; }

 private:
  std::atomic<bool> full_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// Blocking test side of a connection: connected to a port, or accepted by a
// TestServer.
class TestClient {
 public:
  explicit TestClient(uint16_t port)
      : io_(std::make_shared<boost::asio::io_context>()), socket_(*io_) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
  }
  TestClient(std::shared_ptr<boost::asio::io_context> io, boost::asio::ip::tcp::socket socket)
      : io_(std::move(io)), socket_(std::move(socket)) {}

  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  // Reads until `bytes` bytes arrived in all (or the peer closed, or timeout).
  std::string read(std::size_t bytes, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.size() < bytes && std::chrono::steady_clock::now() < deadline) {
      if (!readSome(100ms) && closed_) break;
    }
    return received_;
  }
  // True when the peer closed the connection within `timeout`.
  bool waitForClose(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) readSome(100ms);
    return closed_;
  }
  const std::string& received() const { return received_; }
  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // False on timeout or close.
  bool readSome(std::chrono::milliseconds wait);

  std::shared_ptr<boost::asio::io_context> io_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;
  bool closed_ = false;
};

// A blocking listener on 127.0.0.1 (port 0: any free one).
class TestServer {
 public:
  explicit TestServer(uint16_t port = 0)
      : io_(std::make_shared<boost::asio::io_context>()),
        acceptor_(*io_, {boost::asio::ip::address_v4::loopback(), port}, true) {}
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // The next connection, or null after `timeout`.
  std::unique_ptr<TestClient> accept(std::chrono::milliseconds timeout = 10s);
  void close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  std::shared_ptr<boost::asio::io_context> io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

// A downlink message addressed "N<n>" whose text is `textSize` letters T.
Message message(int n, std::size_t textSize = 4);

// Descriptors this process holds open.
std::size_t openDescriptors();

}  // namespace feedtest
