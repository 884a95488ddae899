/*
 * Keeps at most one outgoing TCP session to host_:port_ and writes delivered records to it. When
 * TcpConnector reports a socket, onConnected wraps it in a TcpOutputSession. When that session
 * ends by itself, onSessionEnded drops it and calls connectionLost so the connector schedules
 * another attempt. Callbacks reach the feed through weak pointers and do nothing once stop() has
 * cleared active_. Records delivered while no session is running are dropped.
 */
#include "TcpOutputClientFeed.h"

#include "OutputTexts.h"

TcpOutputClientFeed::TcpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                         std::string host, uint16_t port)
    : NetworkOutputFeed(io, std::move(name), format), host_(std::move(host)), port_(port) {}

TcpOutputClientFeed::~TcpOutputClientFeed() {
  // Normally stopped already; then nothing is touched here (the I/O thread
  // may still be running).
  if (connector_ && connector_->running()) connector_->stop();
}

TcpConnector& TcpOutputClientFeed::connector() {
  // Made on first use, so tests can adjust it before start(). active_ is only set after this has
  // run, so stop() can use connector_ without a null check.
  if (!connector_) connector_ = std::make_shared<TcpConnector>(io_, name(), host_, port_, true, timings_);
  return *connector_;
}

void TcpOutputClientFeed::start() {
  if (active_) return;
  active_ = true;
  std::weak_ptr<TcpOutputClientFeed> weak = std::static_pointer_cast<TcpOutputClientFeed>(shared_from_this());
  connector().setConnectedHandler([weak](boost::asio::ip::tcp::socket socket) {
    if (auto self = weak.lock()) self->onConnected(std::move(socket));
  });
  connector_->start();
}

void TcpOutputClientFeed::stop() {
  if (!active_) return;
  active_ = false;
  connector_->stop();
  if (session_ && session_->running()) session_->close();
  session_.reset();
  setClientCount(0);
}

void TcpOutputClientFeed::deliver(const std::vector<std::string>& records) {
  if (!connected_ || !session_ || !session_->running()) return;
  // The local copy keeps the session alive through the loop: an overflow inside enqueue ends it,
  // and onSessionEnded then resets session_.
  const std::shared_ptr<TcpOutputSession> session = session_;
  for (const std::string& record : records) {
    session->enqueue(record);
    if (!session->running()) return;  // closed on overflow
  }
}

void TcpOutputClientFeed::onConnected(boost::asio::ip::tcp::socket socket) {
  if (!active_) return;
  session_ = std::make_shared<TcpOutputSession>(std::move(socket), name(), outputSessionTexts(name()));
  std::weak_ptr<TcpOutputClientFeed> weak = std::static_pointer_cast<TcpOutputClientFeed>(shared_from_this());
  session_->setEndedHandler([weak](const std::shared_ptr<TcpOutputSession>& ended) {
    if (auto self = weak.lock()) self->onSessionEnded(ended);
  });
  session_->start();
  connected_ = true;
  setClientCount(1);
}

void TcpOutputClientFeed::onSessionEnded(const std::shared_ptr<TcpOutputSession>& ended) {
  if (!active_ || ended != session_) return;
  session_.reset();
  setClientCount(0);
  connector_->connectionLost();
}
