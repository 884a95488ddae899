#pragma once
// The metrics listener (Marlowen's --metrics-port): answers GET /metrics with
// the scrape, one request per connection, on the I/O service's thread (so the
// scrape may read state kept on that thread).
//
// At most kMaxConnections connections are served at once (later ones are
// closed at once); a connection whose request head has not arrived within
// kRequestTimeout is closed. A failing accept (out of descriptors, say) is
// logged and tried again after kAcceptRetryDelay. stop() closes the acceptor and every connection.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "MetricsHttpAnswer.h"

class MetricsHttpSession;

class MetricsHttpServer : public std::enable_shared_from_this<MetricsHttpServer> {
 public:
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr std::chrono::seconds kRequestTimeout{10};
  static constexpr std::chrono::seconds kAcceptRetryDelay{1};

  // Binds all IPv4 interfaces (port 0: any free port), logs "MetricsServer
  // listening on port N" and starts accepting. Throws std::system_error
  // when the port cannot be opened or bound.
  static std::shared_ptr<MetricsHttpServer> create(boost::asio::io_context& io, uint16_t port, MetricsScrape scrape);

  // Closes the acceptor and every connection: I/O thread, or after the I/O
  // service has stopped.
  void stop();
  uint16_t port() const { return port_; }
  std::size_t connectionCount() const { return sessions_.size(); }

  // A connection that ended leaves the set (I/O thread).
  void remove(const std::shared_ptr<MetricsHttpSession>& session);

 private:
  struct CreateKey {
    explicit CreateKey() = default;
  };

 public:
  MetricsHttpServer(CreateKey, boost::asio::io_context& io, MetricsScrape scrape);

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retryTimer_;
  MetricsScrape scrape_;
  std::set<std::shared_ptr<MetricsHttpSession>> sessions_;
  uint16_t port_ = 0;
  bool stopped_ = false;
};
