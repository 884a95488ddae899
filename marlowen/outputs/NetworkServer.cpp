#include "NetworkServer.h"

#include "Log.h"
#include "NetworkSession.h"

#include <boost/asio/post.hpp>
#include <system_error>

#include <vector>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

// "bind: Address already in use", the same text with every Boost release
// (newer ones add the source location to boost::system::system_error).
[[noreturn]] void throwStepError(const boost::system::error_code& ec, const char* step) {
  throw std::system_error(std::error_code(ec.value(), std::system_category()), step);
}

}  // namespace

std::shared_ptr<NetworkServer> NetworkServer::create(asio::io_context& io, uint16_t port, std::size_t queueLimitBytes) {
  auto server = std::make_shared<NetworkServer>(CreateKey{}, io, queueLimitBytes);
  server->listen(port);
  server->accept();
  return server;
}

NetworkServer::NetworkServer(CreateKey, asio::io_context& io, std::size_t queueLimitBytes)
    : io_(io), acceptor_(io), retryTimer_(io), queueLimit_(queueLimitBytes) {}

NetworkServer::~NetworkServer() { stop(); }

void NetworkServer::listen(uint16_t port) {
  boost::system::error_code ec;
  acceptor_.open(tcp::v4(), ec);
  if (ec) throwStepError(ec, "open");
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) throwStepError(ec, "set_option");
  acceptor_.bind(tcp::endpoint(tcp::v4(), port), ec);
  if (ec) throwStepError(ec, "bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throwStepError(ec, "listen");
  port_ = acceptor_.local_endpoint(ec).port();
  writeLog(INFO, "NetworkServer listening on port " + std::to_string(port_));
}

void NetworkServer::accept() {
  if (stopped_) return;
  auto session = std::make_shared<NetworkSession>(io_, weak_from_this(), queueLimit_);
  acceptPending_ = true;
  auto self = shared_from_this();
  acceptor_.async_accept(session->socket(), [self, session](const boost::system::error_code& ec) {
    self->acceptPending_ = false;
    self->onAccept(session, ec);
  });
}

void NetworkServer::onAccept(const std::shared_ptr<NetworkSession>& session, const boost::system::error_code& ec) {
  if (stopped_ || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Typically out of file descriptors: retrying at once would spin.
    writeLog(ERROR, "NetworkServer::accept(): " + ec.message());
    retryArmed_ = true;
    retryTimer_.expires_after(kAcceptRetryDelay);
    auto self = shared_from_this();
    retryTimer_.async_wait([self](const boost::system::error_code& timerEc) {
      self->retryArmed_ = false;
      if (timerEc != asio::error::operation_aborted) self->accept();
    });
    return;
  }
  // Its first read completes on this thread at the earliest after this
  // handler. The line is written before the session joins the set, so
  // whoever sees the session counted also finds it in the log.
  session->start();
  writeLog(INFO, "Connected " + session->address());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.insert(session);
  }
  accept();
}

void NetworkServer::broadcast(const std::string& text) {
  auto data = std::make_shared<const std::string>(text);
  asio::post(io_, [self = shared_from_this(), data] { self->deliver(data); });
}

void NetworkServer::deliver(const std::shared_ptr<const std::string>& text) {
  std::vector<std::shared_ptr<NetworkSession>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    targets.assign(sessions_.begin(), sessions_.end());
  }
  // Outside the lock: a session whose queue overflows removes itself.
  for (const auto& session : targets) session->send(text);
}

void NetworkServer::removeSession(const std::shared_ptr<NetworkSession>& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(session);
}

std::size_t NetworkServer::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void NetworkServer::stop() {
  std::set<std::shared_ptr<NetworkSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    sessions.swap(sessions_);
  }
  for (const auto& session : sessions) session->close();
  boost::system::error_code ignored;
  retryTimer_.cancel();
  acceptor_.close(ignored);
}
