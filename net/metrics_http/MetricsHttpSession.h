#pragma once
// One connection to the metrics listener: reads the request head (up to the
// parser's limit), writes the answer, shuts its sending side and reads until
// the client closes; all within the server's timeout.
// Lives through shared_from_this() in its completion handlers.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <memory>
#include <string>

#include "MetricsHttpAnswer.h"
#include "MetricsRequestParser.h"

class MetricsHttpServer;

class MetricsHttpSession : public std::enable_shared_from_this<MetricsHttpSession> {
 public:
  MetricsHttpSession(boost::asio::ip::tcp::socket socket, std::weak_ptr<MetricsHttpServer> server,
                     MetricsScrape scrape);

  // Arms the timeout and starts reading.
  void start(std::chrono::steady_clock::duration timeout);
  // Closes the socket and cancels the timer (the handlers then end quietly).
  void close();

 private:
  void read();
  void onRead(const boost::system::error_code& ec, std::size_t bytes);
  void answer();
  void drain();
  void finish();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  std::weak_ptr<MetricsHttpServer> server_;
  MetricsScrape scrape_;
  MetricsRequestParser parser_;
  std::array<char, 1024> buffer_{};
  std::string answer_;
  bool closed_ = false;
};
