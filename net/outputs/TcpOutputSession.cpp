/*
 * Runs one send-only TCP connection. enqueue() appends to pending_, and writeNext() swaps it into
 * writing_ for a single async_write, so one write is in flight and its buffer stays untouched
 * until onWritten() clears it. A write error, a read error when reading is on, or an overflow goes
 * through end(), which closes the socket and notifies the owner; close() by the owner only closes.
 * running_ gates every path, so completions arriving after either close start nothing new.
 */
#include "TcpOutputSession.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "Log.h"

TcpOutputSession::TcpOutputSession(boost::asio::ip::tcp::socket socket, std::string name, TcpSessionTexts texts)
    : socket_(std::move(socket)), name_(std::move(name)), texts_(std::move(texts)) {}

void TcpOutputSession::start() {
  running_ = true;
  if (!texts_.started.empty()) writeLog(INFO, texts_.started);
  enableKeepAlive(socket_, texts_.keepAlive);
  if (texts_.readAndDiscard) read();
}

void TcpOutputSession::read() {
  socket_.async_read_some(boost::asio::buffer(readBuffer_),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                            if (ec) {
                              // Aborted reads come from closing the socket; any other error, end
                              // of stream included, means the peer is gone.
                              if (ec != boost::asio::error::operation_aborted && self->running_) self->end();
                              return;
                            }
                            if (self->running_) self->read();
                          });
}

void TcpOutputSession::close() {
  running_ = false;
  closeSocket(texts_.closed);
}

void TcpOutputSession::closeSocket(const std::string& text) {
  boost::system::error_code ec;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  pending_.clear();
  pending_.shrink_to_fit();
  // Which line is logged follows the error left by close(): a failure there logs closeFailed
  // instead of the INFO text.
  if (ec && !texts_.closeFailed.empty()) {
    writeLog(ERROR, texts_.closeFailed);
  } else if (!text.empty()) {
    writeLog(INFO, text);
  }
}

void TcpOutputSession::enqueue(std::string_view records) {
  if (!running_) return;
  // Both queued and in-flight bytes count: at the 4 MiB default with 3 MiB being written, a 1.5
  // MiB enqueue closes the session.
  if (backlogBytes() + records.size() > queueLimit_) {
    if (!texts_.tooSlowPrefix.empty()) {
      writeLog(ERROR, texts_.tooSlowPrefix + std::to_string(queueLimit_) + " bytes waiting, connection closed");
    }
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
  closeSocket(texts_.ended);
  if (ended_) ended_(shared_from_this());
}
