/*
 * Writes one connection's records in order, with one async_write at a time. enqueue checks the
 * combined backlog against queueLimit_ and then appends to pending_. writeNext moves pending_ into
 * writing_ and writes it, and onWritten starts the next round, so bytes queued during a write go
 * out together. An overflow or a write error calls end(), which closes the socket and reports to
 * the ended handler.
 */
#include "TcpOutputSession.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "KeepAlive.h"
#include "Log.h"

TcpOutputSession::TcpOutputSession(boost::asio::ip::tcp::socket socket, std::string name, FeedFormat format)
    : BaseOutputSession(std::move(name), format), socket_(std::move(socket)) {}

void TcpOutputSession::start() {
  writeLog(INFO, name() + " connected");
  enableKeepAlive(socket_);
}

void TcpOutputSession::close() {
  boost::system::error_code ec;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  pending_.clear();
  // writing_ is left alone here: the aborted write may still refer to it until onWritten clears
  // it.
  pending_.shrink_to_fit();
  if (ec) {
    writeLog(ERROR, name() + " error on socket close()");
  } else {
    writeLog(INFO, name() + " disconnected");
  }
}

void TcpOutputSession::send(const Message& message) {
  auto record = std::make_shared<std::string>(formatFeedRecord(message, format()));
  boost::asio::post(socket_.get_executor(), [self = shared_from_this(), record] {
    if (self->running()) self->enqueue(*record);
  });
}

void TcpOutputSession::enqueue(std::string_view records) {
  if (!running_) return;
  // With a 4 MiB limit and 4 MiB − 10 bytes waiting, a 20-byte record ends the session and is
  // never appended.
  if (backlogBytes() + records.size() > queueLimit_) {
    writeLog(ERROR, name() + " client too slow: more than " + std::to_string(queueLimit_) +
                        " bytes waiting, connection closed");
    end();
    return;
  }
  pending_.append(records);
  if (!writeInFlight_) writeNext();
}

void TcpOutputSession::writeNext() {
  if (pending_.empty()) return;
  writing_.swap(pending_);
  pending_.clear();
  writeInFlight_ = true;
  boost::asio::async_write(socket_, boost::asio::buffer(writing_),
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                             self->onWritten(ec);
                           });
}

void TcpOutputSession::onWritten(const boost::system::error_code& ec) {
  writeInFlight_ = false;
  writing_.clear();
  if (ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    if (running_) end();
    return;
  }
  if (running_) writeNext();
}

void TcpOutputSession::end() {
  running_ = false;
  close();
  if (ended_) ended_(shared_from_this());
}
