#include "HttpClient.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <istream>

namespace asio = boost::asio;
using asio::ip::tcp;

HttpClient::HttpClient(asio::io_context& io, Timeouts timeouts, HostResolver::Lookup lookup)
    : io_(io), timeouts_(timeouts), connect_(std::make_shared<TcpConnect>(io, std::move(lookup))), socket_(io), timer_(io) {}

void HttpClient::start(const std::string& url) {
  if (!idle_) {
    if (handler_) handler_->onError(*this, "Already started");
    return;
  }
  ++attempt_;
  idle_ = false;
  urlText_ = url;
  body_.clear();
  responseHeaders_ = std::make_shared<HttpHeaders>();
  response_.consume(response_.size());
  const auto parsed = parseHttpUrl(url);
  if (!parsed) {
    fail("Unable parse url");
    return;
  }
  url_ = *parsed;

  std::ostringstream request;
  request << "GET " << url_.path << " HTTP/1.0\r\n";
  request << "Host: " << url_.host << "\r\n";
  request << "Accept: */*\r\n";
  request << (acceptCompressed_ ? "Accept-Encoding: gzip,deflate\r\n" : "Accept-Encoding: gzip;q=0,deflate;q=0\r\n");
  HttpHeaders extra = headers_ ? *headers_ : HttpHeaders();
  if (url_.hasCredentials) extra["Authorization"] = "Basic " + base64Encode(url_.user + ":" + url_.password);
  for (const auto& [name, value] : extra) request << name << ": " << value << "\r\n";
  request << "Connection: close\r\n\r\n";
  requestText_ = request.str();

  const std::weak_ptr<HttpClient> weak = weak_from_this();
  const unsigned attempt = attempt_;
  const auto current = [weak, attempt]() -> std::shared_ptr<HttpClient> {
    auto self = weak.lock();
    return self && !self->idle_ && attempt == self->attempt_ ? self : nullptr;
  };
  TcpConnectHandlers handlers;
  handlers.connected = [current](tcp::socket socket, const tcp::endpoint&) {
    if (auto self = current()) self->onConnected(std::move(socket));
  };
  handlers.failed = [current](TcpConnectHandlers::Step step, const boost::system::error_code& ec) {
    if (auto self = current()) self->onConnectFailed(step, ec);
  };
  connect_->start(url_.host, url_.port, {timeouts_.resolve, timeouts_.connect}, std::move(handlers));
}

void HttpClient::armTimer(std::chrono::milliseconds after, std::string message) {
  timer_.expires_after(after);
  auto self = shared_from_this();
  const unsigned attempt = attempt_;
  timer_.async_wait([self, attempt, message = std::move(message)](const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted || self->idle_ || attempt != self->attempt_) return;
    self->fail(ec ? "Timer " + ec.message() : message);
  });
}

void HttpClient::onConnectFailed(TcpConnectHandlers::Step step, const boost::system::error_code& ec) {
  const bool timedOut = ec == asio::error::timed_out;
  if (step == TcpConnectHandlers::Step::Resolve) {
    fail(timedOut ? "Resolve host " + url_.host + " timeout" : "Can't resolve host " + url_.host + " " + ec.message());
  } else {
    fail(timedOut ? "Connect timeout url " + urlText_
                  : "Connect host " + url_.host + ":" + std::to_string(url_.port) + " error " + ec.message());
  }
}

void HttpClient::onConnected(tcp::socket socket) {
  socket_ = std::move(socket);
  armTimer(timeouts_.io, "Read timeout url " + urlText_);
  auto self = shared_from_this();
  const unsigned attempt = attempt_;
  asio::async_write(socket_, asio::buffer(requestText_),
                    [self, attempt](const boost::system::error_code& e, std::size_t) {
                      if (self->idle_ || attempt != self->attempt_ || e == asio::error::operation_aborted) return;
                      if (e) {
                        self->fail("Write error " + e.message());
                        return;
                      }
                      asio::async_read_until(self->socket_, self->response_, "\r\n",
                                             [self, attempt](const boost::system::error_code& r, std::size_t) {
                                               if (self->idle_ || attempt != self->attempt_ ||
                                                   r == asio::error::operation_aborted)
                                                 return;
                                               self->onStatusLine(r);
                                             });
                    });
}

void HttpClient::failReading(const boost::system::error_code& ec) {
  // read_until stops with not_found when the buffer is full without the
  // delimiter: a head that long is not an answer this client takes.
  if (ec == asio::error::not_found) {
    fail("Response head larger than " + std::to_string(kMaxHeadBytes) + " bytes");
  } else {
    fail("Read error " + ec.message());
  }
}

bool HttpClient::takeBodyBytes() {
  const std::size_t waiting = response_.size();
  if (waiting > maxBodyBytes_ - std::min(body_.size(), maxBodyBytes_)) {
    fail("Response body larger than " + std::to_string(maxBodyBytes_) + " bytes");
    return false;
  }
  body_.append(asio::buffers_begin(response_.data()), asio::buffers_end(response_.data()));
  response_.consume(waiting);
  return true;
}

void HttpClient::onStatusLine(const boost::system::error_code& ec) {
  if (ec) {
    failReading(ec);
    return;
  }
  std::istream in(&response_);
  std::string version;
  unsigned code = 0;
  in >> version >> code;
  std::string rest;
  std::getline(in, rest);
  if (!in || version.rfind("HTTP/", 0) != 0) {
    fail("Invalid HTTP response " + version);
    return;
  }
  if (code != 200) {
    fail("HTTP response code: " + std::to_string(code));
    return;
  }
  auto self = shared_from_this();
  const unsigned attempt = attempt_;
  asio::async_read_until(socket_, response_, "\r\n\r\n", [self, attempt](const boost::system::error_code& e, std::size_t) {
    if (self->idle_ || attempt != self->attempt_ || e == asio::error::operation_aborted) return;
    self->onHeaders(e);
  });
}

void HttpClient::onHeaders(const boost::system::error_code& ec) {
  if (ec && ec != asio::error::eof) {
    failReading(ec);
    return;
  }
  std::istream in(&response_);
  std::string line;
  while (std::getline(in, line) && line != "\r" && !line.empty()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    boost::algorithm::trim(name);
    boost::algorithm::trim(value);
    (*responseHeaders_)[name] = value;
  }
  // An announced length over the limit is refused before any of it is read.
  const auto length = responseHeaders_->find("Content-Length");
  if (length != responseHeaders_->end()) {
    std::size_t announced = 0;
    const auto [end, error] =
        std::from_chars(length->second.data(), length->second.data() + length->second.size(), announced);
    if (error == std::errc::result_out_of_range || (error == std::errc() && announced > maxBodyBytes_)) {
      fail("Response body larger than " + std::to_string(maxBodyBytes_) + " bytes");
      return;
    }
  }
  if (!takeBodyBytes()) return;
  if (ec == asio::error::eof) {
    succeed();
    return;
  }
  readBody();
}

void HttpClient::readBody() {
  auto self = shared_from_this();
  const unsigned attempt = attempt_;
  asio::async_read(socket_, response_, asio::transfer_at_least(1),
                   [self, attempt](const boost::system::error_code& ec, std::size_t) {
                     if (self->idle_ || attempt != self->attempt_ || ec == asio::error::operation_aborted) return;
                     if (!self->takeBodyBytes()) return;
                     if (ec == asio::error::eof) {
                       self->succeed();
                       return;
                     }
                     if (ec) {
                       self->fail("Read error " + ec.message());
                       return;
                     }
                     self->readBody();
                   });
}

void HttpClient::succeed() {
  close();
  if (handler_) handler_->onResponse(*this);
}

void HttpClient::fail(const std::string& error) {
  close();
  if (handler_) handler_->onError(*this, error);
}

void HttpClient::close() {
  if (idle_) return;
  idle_ = true;
  timer_.cancel();
  connect_->cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  headers_.reset();
}
