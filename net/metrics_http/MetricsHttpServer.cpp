/*
 * Opens a listening socket and runs an endless accept loop on the I/O service. Each accepted
 * socket becomes a session kept in sessions_ until it reports back through remove(). A failed
 * accept waits on retryTimer_ before trying again. stop() sets stopped_, which every pending
 * handler checks before doing anything.
 */
#include "MetricsHttpServer.h"

#include "Log.h"
#include "MetricsHttpSession.h"

namespace asio = boost::asio;
using asio::ip::tcp;

std::shared_ptr<MetricsHttpServer> MetricsHttpServer::create(asio::io_context& io, uint16_t port,
                                                             MetricsScrape scrape) {
  // CreateKey keeps construction inside create(), so the server is always owned by a shared_ptr
  // and weak_from_this() in accept() works.
  auto server = std::make_shared<MetricsHttpServer>(CreateKey{}, io, std::move(scrape));
  const tcp::endpoint endpoint(tcp::v4(), port);
  server->acceptor_.open(endpoint.protocol());
  server->acceptor_.set_option(tcp::acceptor::reuse_address(true));
  server->acceptor_.bind(endpoint);
  server->acceptor_.listen();
  // With port 0 the system picks the port; reading it back here makes port() report the real one.
  server->port_ = server->acceptor_.local_endpoint().port();
  writeLog(INFO, "MetricsServer listening on port " + std::to_string(server->port_));
  server->accept();
  return server;
}

MetricsHttpServer::MetricsHttpServer(CreateKey, asio::io_context& io, MetricsScrape scrape)
    : acceptor_(io), retryTimer_(io), scrape_(std::move(scrape)) {}

void MetricsHttpServer::accept() {
  // The handler holds only a weak pointer, so a pending accept does not keep a dropped server
  // alive.
  acceptor_.async_accept([weak = weak_from_this()](const boost::system::error_code& ec, tcp::socket socket) {
    auto self = weak.lock();
    if (!self || self->stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, "MetricsServer: accept: " + ec.message());
      self->retryTimer_.expires_after(kAcceptRetryDelay);
      self->retryTimer_.async_wait([weak](const boost::system::error_code& waited) {
        auto server = weak.lock();
        if (!waited && server && !server->stopped_) server->accept();
      });
      return;
    }
    if (self->sessions_.size() >= kMaxConnections) {
      boost::system::error_code ignored;
      socket.close(ignored);  // over the limit: closed at once
    } else {
      auto session = std::make_shared<MetricsHttpSession>(std::move(socket), weak, self->scrape_);
      self->sessions_.insert(session);
      session->start(kRequestTimeout);
    }
    self->accept();
  });
}

void MetricsHttpServer::remove(const std::shared_ptr<MetricsHttpSession>& session) { sessions_.erase(session); }

void MetricsHttpServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
  const std::set<std::shared_ptr<MetricsHttpSession>> sessions = std::move(sessions_);
  // A moved-from set is only valid, not surely empty, so it is cleared; later remove() calls from
  // ending sessions then erase nothing.
  sessions_.clear();
  for (const auto& session : sessions) session->close();
}
