/*
 * Accepts inbound TCP connections and runs one TcpInputSession for each. doStart opens a
 * TcpListener and routes accepted sockets to onAccepted, which names the session after the peer
 * and adds it to sessions_; a session that ends removes itself through its handler. doStop stops
 * the sessions still running, clears the set and closes the listener.
 */
#include "TcpInputServerFeed.h"

#include "Log.h"

TcpInputServerFeed::TcpInputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                       uint16_t port)
    : BaseInputFeed(std::move(name), format), io_(io), port_(port) {}

TcpInputServerFeed::~TcpInputServerFeed() {
  // Normally stopped already; then nothing is touched here (the I/O thread
  // may still be running).
  if (listener_ && listener_->isOpen()) listener_->close();
}

void TcpInputServerFeed::doStart() {
  auto listener = std::make_shared<TcpListener>(io_, name() + " accept error ", timings_.acceptRetry);
  listener->open(port_);
  listener_ = listener;
  writeLog(INFO, name() + " started");
  // The port is read back from the listener, not taken from port_.
  writeLog(INFO, name() + " listening on port " + std::to_string(listener_->localPort()));
  std::weak_ptr<TcpInputServerFeed> weak = std::static_pointer_cast<TcpInputServerFeed>(shared_from_this());
  listener_->startAccepting([weak](boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer) {
    if (auto self = weak.lock()) self->onAccepted(std::move(socket), peer);
  });
}

void TcpInputServerFeed::doStop() {
  for (const auto& session : sessions_) {
    // Sessions that already ended on their own are skipped; setRunning(false) before stop makes a
    // late read completion return at once.
    if (!session->running()) continue;
    session->setRunning(false);
    session->stop();
  }
  sessions_.clear();
  if (listener_) listener_->close();
  writeLog(INFO, name() + " terminated");
}

void TcpInputServerFeed::onAccepted(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer) {
  if (!running_) return;
  const std::string peerText = peer.address().to_string() + ":" + std::to_string(peer.port());
  const std::string sessionName = name() + " " + peerText;
  auto session = std::make_shared<TcpInputSession>(std::move(socket), sessionName, format(), processor(),
                                                   sourceNameFor(sessionName), timings_.now);
  std::weak_ptr<TcpInputServerFeed> weak = std::static_pointer_cast<TcpInputServerFeed>(shared_from_this());
  session->setEndedHandler([weak](const std::shared_ptr<TcpInputSession>& ended) {
    // Here the set holds the feed's reference to the session, so erasing it lets the session go
    // once its pending handlers finish.
    if (auto self = weak.lock()) self->sessions_.erase(ended);
  });
  sessions_.insert(session);
  session->setRunning(true);
  session->start();
  writeLog(INFO, name() + " " + peerText + " accepted");
}
