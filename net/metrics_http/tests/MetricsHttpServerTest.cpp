// The listener on a real loopback socket, its I/O service on a thread of the
// test: scrapes, refusals, a client that sends nothing, stop with clients.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "MetricsHttpServer.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

class MetricsHttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose. The scrape runs on the I/O thread while the tests read
    // scrapes_ from theirs, hence the atomic.
    server_ = MetricsHttpServer::create(io_, 0, [this] {
      ++scrapes_;
      return std::string("# HELP kx_up Up.\n# TYPE kx_up gauge\nkx_up 1\n");
    });
    // The work guard keeps run() from returning once stop() leaves the service with nothing to do,
    // until TearDown resets it.
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    std::promise<void> stopped;
    // stop() is posted to the I/O thread, as the server requires. The test waits for it before
    // releasing the guard and stopping the service.
    asio::post(io_, [this, &stopped] {
      server_->stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // clientIo_ is never run; it only backs sockets used with blocking calls.
  tcp::socket connect() {
    asio::io_context& clientIo = clientIo_;
    tcp::socket socket(clientIo);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    return socket;
  }

  // Sends `request` and reads until the server closes.
  std::string exchange(const std::string& request) {
    tcp::socket socket = connect();
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    // Every answer ends with the server closing, so reading to the end must stop with eof.
    EXPECT_EQ(ec, asio::error::eof);
    return answer;
  }

  asio::io_context io_;
  asio::io_context clientIo_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::shared_ptr<MetricsHttpServer> server_;
  std::thread thread_;
  std::atomic<int> scrapes_{0};
};

TEST_F(MetricsHttpServerTest, ServesTheScrapeAndClosesTheConnection) {
  const std::string answer = exchange("GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\n# HELP kx_up Up.\n# TYPE kx_up gauge\nkx_up 1\n"), std::string::npos) << answer;
  EXPECT_EQ(scrapes_.load(), 1);
}

TEST_F(MetricsHttpServerTest, RefusesWhatIsNotAScrapeWithoutScraping) {
  EXPECT_EQ(exchange("GET /other HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(exchange("DELETE /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 405", 0), 0u);
  EXPECT_EQ(exchange("GET /metrics HTTP/1.1\n\n").rfind("HTTP/1.1 400", 0), 0u);
  // The head never ends. At 8192 bytes the parser refuses it with 431, and the server drains the
  // rest until the client closes.
  EXPECT_EQ(exchange("GET /metrics HTTP/1.1\r\nX: " + std::string(10000, 'x')).rfind("HTTP/1.1 431", 0), 0u);
  EXPECT_EQ(scrapes_.load(), 0);
}

TEST_F(MetricsHttpServerTest, AClientThatSendsNothingDoesNotHoldUpOthers) {
  // These two hold connections until the ten-second timeout, while a third client is still served;
  // its HTTP/1.0 request gets an HTTP/1.1 status line.
  tcp::socket silent = connect();
  tcp::socket partial = connect();
  asio::write(partial, asio::buffer(std::string("GET /metrics HTTP/1.1\r\n")));
  EXPECT_EQ(exchange("GET /metrics HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(MetricsHttpServerTest, StopClosesWaitingConnections) {
  tcp::socket waiting = connect();
  asio::write(waiting, asio::buffer(std::string("GET /metrics HTTP/1.1\r\n")));
  // Once the server has the connection, stop it; the client sees the close.
  std::promise<void> stopped;
  asio::post(io_, [this, &stopped] {
    server_->stop();
    stopped.set_value();
  });
  stopped.get_future().wait();
  std::string rest;
  boost::system::error_code ec;
  asio::read(waiting, asio::dynamic_buffer(rest), ec);
  // The client may see the close as eof or as a reset. No answer bytes arrive, since the head was
  // never complete.
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  EXPECT_TRUE(rest.empty());
}

}  // namespace
