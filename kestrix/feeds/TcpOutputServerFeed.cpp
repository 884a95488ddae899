#include "TcpOutputServerFeed.h"

#include <vector>

#include "Log.h"

TcpOutputServerFeed::TcpOutputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                         uint16_t port)
    : NetworkOutputFeed(io, std::move(name), format), port_(port) {}

TcpOutputServerFeed::~TcpOutputServerFeed() {
  // Normally stopped already; then nothing is touched here (the I/O thread
  // may still be running).
  if (listener_ && listener_->isOpen()) listener_->close();
}

void TcpOutputServerFeed::start() {
  if (listener_ && listener_->isOpen()) return;
  auto listener = std::make_shared<TcpListener>(io_, name(), timings_);
  listener->open(port_);
  listener_ = listener;
  writeLog(INFO, name() + " started");
  writeLog(INFO, name() + " listening on port " + std::to_string(listener_->localPort()));
  std::weak_ptr<TcpOutputServerFeed> weak = std::static_pointer_cast<TcpOutputServerFeed>(shared_from_this());
  listener_->startAccepting([weak](boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer) {
    if (auto self = weak.lock()) self->onAccepted(std::move(socket), peer);
  });
}

void TcpOutputServerFeed::stop() {
  for (const auto& session : sessions_) {
    if (!session->running()) continue;
    session->setRunning(false);
    session->close();
  }
  sessions_.clear();
  setClientCount(0);
  if (listener_) listener_->close();
  writeLog(INFO, name() + " stopped");
}

void TcpOutputServerFeed::deliver(const std::vector<std::string>& records) {
  if (sessions_.empty() || records.empty()) return;
  joined_.clear();
  for (const std::string& record : records) joined_ += record;
  // A session may leave the set while it is served (overflow).
  const std::vector<std::shared_ptr<TcpOutputSession>> sessions(sessions_.begin(), sessions_.end());
  for (const auto& session : sessions) {
    if (session->running()) session->enqueue(joined_);
  }
}

void TcpOutputServerFeed::onAccepted(boost::asio::ip::tcp::socket socket,
                                     const boost::asio::ip::tcp::endpoint& peer) {
  if (!started()) return;
  const std::string peerText = peer.address().to_string() + ":" + std::to_string(peer.port());
  auto session = std::make_shared<TcpOutputSession>(std::move(socket), name() + " " + peerText, format());
  session->setQueueLimit(sessionQueueLimit_);
  std::weak_ptr<TcpOutputServerFeed> weak = std::static_pointer_cast<TcpOutputServerFeed>(shared_from_this());
  session->setEndedHandler([weak](const std::shared_ptr<TcpOutputSession>& ended) {
    if (auto self = weak.lock()) {
      self->sessions_.erase(ended);
      self->setClientCount(self->sessions_.size());
    }
  });
  sessions_.insert(session);
  setClientCount(sessions_.size());
  session->start();
  session->setRunning(true);
  writeLog(INFO, name() + " " + peerText + " accepted");
}
