#include "MetricsHttpSession.h"

#include <boost/asio/write.hpp>

#include "Log.h"
#include "MetricsHttpServer.h"

namespace asio = boost::asio;

MetricsHttpSession::MetricsHttpSession(asio::ip::tcp::socket socket, std::weak_ptr<MetricsHttpServer> server,
                                       MetricsScrape scrape)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      server_(std::move(server)),
      scrape_(std::move(scrape)) {}

void MetricsHttpSession::start(std::chrono::steady_clock::duration timeout) {
  timer_.expires_after(timeout);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->finish();  // a client that sends no complete head in time
  });
  read();
}

void MetricsHttpSession::read() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                             std::size_t bytes) {
    self->onRead(ec, bytes);
  });
}

void MetricsHttpSession::onRead(const boost::system::error_code& ec, std::size_t bytes) {
  if (closed_) return;
  if (ec) {
    // A client that goes away before its request is complete is no error here.
    if (ec != asio::error::eof && ec != asio::error::operation_aborted && ec != asio::error::connection_reset) {
      writeLog(WARNING, "MetricsServer: read: " + ec.message());
    }
    finish();
    return;
  }
  if (parser_.feed(std::string_view(buffer_.data(), bytes)) == MetricsRequestParser::Result::NeedMore) {
    read();
    return;
  }
  answer();
}

void MetricsHttpSession::answer() {
  answer_ = metricsHttpAnswer(parser_, scrape_);
  asio::async_write(socket_, asio::buffer(answer_),
                    [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                      if (ec && ec != asio::error::operation_aborted && !self->closed_) {
                        writeLog(WARNING, "MetricsServer: write: " + ec.message());
                      }
                      if (ec) {
                        self->finish();
                        return;
                      }
                      boost::system::error_code ignored;
                      self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                      self->drain();
                    });
}

void MetricsHttpSession::drain() {
  // Bytes the client sent after the head (a refused body, say) are read and
  // dropped until it closes: closing with unread bytes would reset the
  // connection and could destroy the answer before the client reads it.
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                             std::size_t) {
    if (ec || self->closed_) {
      self->finish();
      return;
    }
    self->drain();
  });
}

void MetricsHttpSession::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

void MetricsHttpSession::finish() {
  close();
  if (auto server = server_.lock()) server->remove(shared_from_this());
}
