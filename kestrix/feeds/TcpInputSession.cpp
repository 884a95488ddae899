/*
 * Reads one TCP connection, frames its bytes and passes the messages to the processor. start
 * configures the framer and keep-alive and issues the first read. Each onRead pushes the bytes,
 * stamps one time for the whole batch and reads again, pausing on roomTimer_ while the processor
 * reports no room. Every handler holds shared_from_this, which keeps the session alive while an
 * operation is pending.
 */
#include "TcpInputSession.h"

#include <boost/asio/error.hpp>

#include "KeepAlive.h"
#include "Log.h"

TcpInputSession::TcpInputSession(boost::asio::ip::tcp::socket socket, std::string name, FeedFormat format,
                                 MessageSink* processor, std::string sourceName, std::function<uint32_t()> now)
    : BaseInputSession(std::move(name), format, processor),
      socket_(std::move(socket)),
      roomTimer_(socket_.get_executor()),
      sourceName_(std::move(sourceName)),
      now_(std::move(now)) {}

void TcpInputSession::start() {
  framer_.setFormat(format());
  framer_.setSourceName(sourceName_);
  framer_.setPeerName(name());
  enableKeepAlive(socket_);
  read();
}

void TcpInputSession::stop() {
  roomTimer_.cancel();
  closeSocket();
}

void TcpInputSession::readWhenThereIsRoom() {
  // Without a processor there is nothing to throttle, so reading goes on.
  if (processor() == nullptr || processor()->acceptsMore()) {
    read();
    return;
  }
  roomTimer_.expires_after(kBackPressurePoll);
  roomTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || !self->running_) return;
    self->readWhenThereIsRoom();
  });
}

void TcpInputSession::read() {
  socket_.async_read_some(boost::asio::buffer(buffer_),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t bytes) {
                            self->onRead(ec, bytes);
                          });
}

void TcpInputSession::onRead(const boost::system::error_code& ec, std::size_t bytes) {
  if (!running_) return;
  // An aborted read comes from the socket being closed, so the ended handler is not called.
  if (ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    running_ = false;
    writeLog(INFO, name() + " disconnected");
    closeSocket();
    if (ended_) ended_(shared_from_this());
    return;
  }
  if (processor() != nullptr) {
    // messages_ is reused across reads so it keeps its capacity.
    messages_.clear();
    if (framer_.push(buffer_.data(), bytes, messages_) > 0) {
      // One timestamp covers every message framed from this read.
      const uint32_t time = now_();
      for (const Message& message : messages_) processor()->processMessage(time, message);
    }
  }
  // processMessage may have led to a stop (shutdown from a handler).
  if (running_) readWhenThereIsRoom();
}

void TcpInputSession::closeSocket() {
  if (!socket_.is_open()) return;
  boost::system::error_code ec;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  if (ec) writeLog(ERROR, name() + " error on socket close()");
}
