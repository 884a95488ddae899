/*
 * Keeps one inbound TCP connection to a remote host. doStart wires the lazily built TcpConnector
 * to onConnected, which wraps the socket in a TcpInputSession; when that session ends by itself,
 * onSessionEnded clears it and asks the connector to retry. doStop stops the connector and the
 * session. Handlers hold the feed only weakly, so they do nothing once it is gone.
 */
#include "TcpInputClientFeed.h"

#include "Log.h"

TcpInputClientFeed::TcpInputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                       std::string host, uint16_t port)
    : BaseInputFeed(std::move(name), format), io_(io), host_(std::move(host)), port_(port) {}

TcpInputClientFeed::~TcpInputClientFeed() {
  // Normally stopped already; then nothing is touched here (the I/O thread
  // may still be running).
  if (connector_ && connector_->running()) connector_->stop();
}

TcpConnector& TcpInputClientFeed::connector() {
  // Built on first use so tests can reach it before start; the timings_ of that moment are copied
  // into it.
  if (!connector_) connector_ = std::make_shared<TcpConnector>(io_, name(), host_, port_, false, timings_);
  return *connector_;
}

void TcpInputClientFeed::doStart() {
  std::weak_ptr<TcpInputClientFeed> weak = std::static_pointer_cast<TcpInputClientFeed>(shared_from_this());
  connector().setConnectedHandler([weak](boost::asio::ip::tcp::socket socket) {
    if (auto self = weak.lock()) self->onConnected(std::move(socket));
  });
  connector_->start();
}

void TcpInputClientFeed::doStop() {
  connector_->stop();
  if (session_ && session_->running()) {
    session_->setRunning(false);
    writeLog(INFO, session_->name() + " disconnected");
    session_->stop();
  }
  session_.reset();
}

void TcpInputClientFeed::onConnected(boost::asio::ip::tcp::socket socket) {
  if (!running_) return;
  // A leftover session is stopped before it is replaced.
  if (session_) session_->stop();
  session_ = std::make_shared<TcpInputSession>(std::move(socket), name(), format(), processor(), sourceNameFor(name()),
                                               timings_.now);
  std::weak_ptr<TcpInputClientFeed> weak = std::static_pointer_cast<TcpInputClientFeed>(shared_from_this());
  session_->setEndedHandler([weak](const std::shared_ptr<TcpInputSession>& ended) {
    if (auto self = weak.lock()) self->onSessionEnded(ended);
  });
  session_->setRunning(true);
  session_->start();
  writeLog(INFO, name() + " connected");
}

void TcpInputClientFeed::onSessionEnded(const std::shared_ptr<TcpInputSession>& ended) {
  // An end reported by a session that has since been replaced is ignored.
  if (!running_ || ended != session_) return;
  session_.reset();
  connector_->connectionLost();
}
