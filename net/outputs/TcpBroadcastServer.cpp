/*
 * Accepts TCP clients through a TcpListener, wraps each in a TcpOutputSession kept in a
 * mutex-guarded set, and copies every delivered chunk to each running session. Sessions leave the
 * set through their ended handler, and each change of the set reports the client count. Callbacks
 * hold only a weak pointer, so late accepts and session ends are ignored once the server is gone.
 */
#include "TcpBroadcastServer.h"

#include <vector>

#include "Log.h"

TcpBroadcastServer::TcpBroadcastServer(boost::asio::io_context& io, TcpServerTexts texts,
                                       std::chrono::milliseconds acceptRetry, std::size_t sessionQueueLimit)
    : texts_(std::move(texts)),
      listener_(std::make_shared<TcpListener>(io, texts_.acceptErrorPrefix, acceptRetry)),
      sessionQueueLimit_(sessionQueueLimit) {}

void TcpBroadcastServer::open(uint16_t port) { listener_->open(port); }

void TcpBroadcastServer::startAccepting() {
  // The server must already be owned by a shared_ptr here; otherwise the weak pointer is empty and
  // every accepted client is dropped.
  std::weak_ptr<TcpBroadcastServer> weak = weak_from_this();
  listener_->startAccepting([weak](boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer) {
    if (auto self = weak.lock()) self->onAccepted(std::move(socket), peer);
  });
}

void TcpBroadcastServer::onAccepted(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer) {
  // After stop() a late accept is dropped; the socket is destroyed on return, closing it.
  if (stopped_) return;
  const std::string peerText = peer.address().to_string() + ":" + std::to_string(peer.port());
  auto session =
      std::make_shared<TcpOutputSession>(std::move(socket), texts_.sessionName(peerText), texts_.sessionTexts(peerText));
  session->setQueueLimit(sessionQueueLimit_);
  std::weak_ptr<TcpBroadcastServer> weak = weak_from_this();
  session->setEndedHandler([weak](const std::shared_ptr<TcpOutputSession>& ended) {
    if (auto self = weak.lock()) self->remove(ended);
  });
  // Its first read completes on this thread at the earliest after this
  // handler. The line is written before the session joins the set, so
  // whoever sees the session counted also finds it in the log.
  session->start();
  if (texts_.accepted) {
    const std::string line = texts_.accepted(peerText);
    if (!line.empty()) writeLog(INFO, line);
  }
  std::size_t clients = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.insert(session);
    clients = sessions_.size();
  }
  reportClientCount(clients);
}

void TcpBroadcastServer::deliver(std::string_view bytes) {
  std::vector<std::shared_ptr<TcpOutputSession>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty bytes send nothing, and with no clients nothing is copied.
    if (sessions_.empty() || bytes.empty()) return;
    targets.assign(sessions_.begin(), sessions_.end());
  }
  // Outside the lock: a session whose queue overflows removes itself.
  for (const auto& session : targets) {
    // Sessions that have ended but are not yet removed are skipped.
    if (session->running()) session->enqueue(bytes);
  }
}

void TcpBroadcastServer::remove(const std::shared_ptr<TcpOutputSession>& session) {
  std::size_t clients = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(session);
    clients = sessions_.size();
  }
  reportClientCount(clients);
}

void TcpBroadcastServer::reportClientCount(std::size_t clients) const {
  if (clientCountHandler_) clientCountHandler_(clients);
}

std::size_t TcpBroadcastServer::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void TcpBroadcastServer::stop() {
  std::set<std::shared_ptr<TcpOutputSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // Swapping empties sessions_ before closing, so ended handlers run by close() erase nothing
    // from it.
    sessions.swap(sessions_);
  }
  for (const auto& session : sessions) {
    if (session->running()) session->close();
  }
  listener_->close();
  // Reports 0 whatever counts the closing sessions reported on the way.
  reportClientCount(0);
}
