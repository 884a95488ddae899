/*
 * Runs one client connection on the I/O thread. start records the peer address, turns on
 * keep-alive and begins a read loop whose data is dropped, so a closed peer shows up as a read
 * error. send appends to a byte-counted queue and starts a write only when none is in flight. Each
 * completed write pops the front and starts the next, so at most one async_write is outstanding.
 * end (error or overflow) logs, closes and leaves the server, while close (shutdown) only closes
 * and clears.
 */
#include "NetworkSession.h"

#include "Log.h"
#include "NetworkServer.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace asio = boost::asio;

int enableKeepAlive(int fd) {
  const int on = 1;
  const int idleSeconds = 30;
  const int intervalSeconds = 5;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) != 0) {
    return errno;
  }
  return 0;
}

NetworkSession::NetworkSession(asio::io_context& io, std::weak_ptr<NetworkServer> server, std::size_t queueLimitBytes)
    : socket_(io), server_(std::move(server)), queueLimit_(queueLimitBytes) {}

void NetworkSession::start() {
  boost::system::error_code ec;
  const auto peer = socket_.remote_endpoint(ec);
  if (!ec) address_ = peer.address().to_string() + ":" + std::to_string(peer.port());
  // A keep-alive failure is only reported; the session still starts.
  if (const int err = enableKeepAlive(socket_.native_handle()); err != 0) {
    std::cerr << "WSAIotcl(SIO_KEEPALIVE_VALS) failed " << err << "\n";
  }
  read();
}

void NetworkSession::read() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(readBuffer_), [self](const boost::system::error_code& ec, std::size_t) {
    if (ec) {
      // operation_aborted follows a local close or end, where no disconnect should be logged.
      if (ec != asio::error::operation_aborted) self->end();
      return;
    }
    self->read();
  });
}

void NetworkSession::send(std::shared_ptr<const std::string> text) {
  if (closing_ || ended_) return;
  queuedBytes_ += text->size();
  queue_.push_back(std::move(text));
  // The limit is checked after queuing. With a 65,536-byte limit, 60,000 bytes queued plus an
  // 8,192-byte text make 68,192, which ends the session; a total exactly at the limit is kept.
  if (queuedBytes_ > queueLimit_) {
    end();
    return;
  }
  if (!writing_) write();
}

void NetworkSession::write() {
  writing_ = true;
  auto self = shared_from_this();
  auto data = queue_.front();  // kept alive by the handler, whatever happens to the queue
  asio::async_write(socket_, asio::buffer(*data), [self, data](const boost::system::error_code& ec, std::size_t) {
    self->writing_ = false;
    if (ec) {
      if (ec != asio::error::operation_aborted) self->end();
      return;
    }
    // After end or close the queue has been cleared, so the front would no longer be the text just
    // written.
    if (self->ended_ || self->closing_) return;
    self->queuedBytes_ -= self->queue_.front()->size();
    self->queue_.pop_front();
    if (!self->queue_.empty()) self->write();
  });
}

void NetworkSession::end() {
  if (closing_ || ended_) return;
  ended_ = true;
  writeLog(INFO, "Disconnected " + address_);
  boost::system::error_code ignored;
  socket_.close(ignored);
  queue_.clear();
  queuedBytes_ = 0;
  // At shutdown the server may already be gone, and then the lock fails and nothing is
  // deregistered.
  if (auto server = server_.lock()) server->removeSession(shared_from_this());
}

void NetworkSession::close() {
  closing_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  queue_.clear();
  queuedBytes_ = 0;
}
