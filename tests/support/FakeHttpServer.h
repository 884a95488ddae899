#pragma once
// A plain HTTP/1.0 server on a free loopback port for client tests: every
// connection gets the configured answer and is closed. Counts the requests
// and keeps the last request head.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class FakeHttpServer {
 public:
  FakeHttpServer() : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    endpoint_ = acceptor_.local_endpoint();
    thread_ = std::thread([this] {
      for (;;) {
        boost::asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        boost::asio::streambuf head;
        boost::asio::read_until(socket, head, "\r\n\r\n", ec);
        std::string reply;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++requests_;
          lastRequest_.assign(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
          reply = "HTTP/1.0 200 OK\r\n" + headers_ + "\r\n" + body_;
        }
        boost::asio::write(socket, boost::asio::buffer(reply), ec);
      }
    });
  }
  ~FakeHttpServer() {
    // Wake the blocking accept with a last connection, which ends the loop.
    stopping_ = true;
    boost::system::error_code ignored;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket poke(io);
    poke.connect(endpoint_, ignored);
    thread_.join();
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // The answer's header lines (each ending in CR LF) and body.
  void setAnswer(std::string body, std::string headers = "Content-Type: application/json\r\n") {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = std::move(body);
    headers_ = std::move(headers);
  }
  int requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::string lastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(endpoint_.port()); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string headers_ = "Content-Type: application/json\r\n";
  std::string body_;
  std::string lastRequest_;
  int requests_ = 0;
  std::thread thread_;
};
