#include "HttpSession.h"

#include <boost/asio/error.hpp>

#include <utility>

#include "HttpServer.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

bool wouldBlock(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted;
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, const HttpConnection::Services& services,
                         std::weak_ptr<HttpServer> server, Clock clock, std::string remoteIp, uint16_t remotePort)
    : socket_(std::move(socket)),
      connection_(std::make_shared<HttpConnection>(services, std::move(remoteIp), remotePort)),
      server_(std::move(server)),
      clock_(std::move(clock)),
      lastIo_(clock_()) {}

void HttpSession::start() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
  // Replies go out whole as soon as they are written: without this, the
  // last part of a reply larger than one segment waits for the client's
  // delayed acknowledgement of the part before it.
  socket_.set_option(tcp::no_delay(true), ignored);
  serve();
}

void HttpSession::serve() {
  if (closed_) return;
  connection_->pump();
  send();
  if (closed_) return;
  if (connection_->finished()) return end();
  if (!waitingToRead_ && connection_->wantsInput()) {
    waitingToRead_ = true;
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](const boost::system::error_code& ec) { self->onReadable(ec); });
  }
}

void HttpSession::send() {
  while (!waitingToWrite_ && !connection_->finished() && !connection_->output().empty()) {
    const std::string_view pending = connection_->output();
    boost::system::error_code ec;
    const std::size_t sent = socket_.send(asio::buffer(pending.data(), pending.size()), 0, ec);
    if (wouldBlock(ec)) {
      waitingToWrite_ = true;
      socket_.async_wait(tcp::socket::wait_write,
                         [self = shared_from_this()](const boost::system::error_code& waited) {
                           self->onWritable(waited);
                         });
      return;
    }
    if (ec) {
      connection_->abort();  // the peer went away
      return;
    }
    connection_->consumeOutput(sent);
    lastIo_ = clock_();
    connection_->pump();  // the next piece of a file, or requests held back while the output was full
  }
}

void HttpSession::onWritable(const boost::system::error_code& ec) {
  waitingToWrite_ = false;
  if (closed_ || ec == asio::error::operation_aborted) return;
  if (ec) connection_->abort();
  serve();
}

void HttpSession::onReadable(const boost::system::error_code& ec) {
  waitingToRead_ = false;
  if (closed_ || ec == asio::error::operation_aborted) return;
  if (ec) {
    connection_->abort();
  } else if (connection_->wantsInput()) {
    char buffer[kReceiveChunk];
    boost::system::error_code received;
    const std::size_t n = socket_.receive(asio::buffer(buffer), 0, received);
    if (received && !wouldBlock(received)) {
      connection_->abort();  // closed by the peer (eof) or failed
    } else if (!received) {
      lastIo_ = clock_();
      connection_->receive(std::string_view(buffer, n));
    }
  }
  serve();
}

void HttpSession::closeIfIdle(int64_t now, int64_t idleSeconds) {
  if (closed_ || now <= lastIo_ + idleSeconds) return;
  connection_->abort();
  end();
}

void HttpSession::close() {
  if (closed_) return;
  closed_ = true;
  connection_->abort();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void HttpSession::end() {
  auto self = shared_from_this();  // the server's reference may be the last
  close();
  if (auto server = server_.lock()) server->remove(self);
}
