#include "TcpConnector.h"

#include <boost/asio/error.hpp>

#include <cstdlib>

#include "Log.h"

namespace {

std::string addressText(const boost::asio::ip::address& address, uint16_t port) {
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(port);
}

}  // namespace

TcpConnector::TcpConnector(boost::asio::io_context& io, std::string feedName, std::string host, uint16_t port,
                           bool output, const FeedTimings& timings)
    : io_(io),
      name_(std::move(feedName)),
      host_(std::move(host)),
      port_(port),
      output_(output),
      timings_(timings),
      resolver_(std::make_unique<HostResolver>(io)),
      timer_(io),
      socket_(io),
      random_([] { return static_cast<uint32_t>(std::rand()); }) {}

void TcpConnector::start() {
  running_ = true;
  resolve();
}

void TcpConnector::stop() {
  running_ = false;
  ++attempt_;
  timer_.cancel();
  resolver_->cancel();
  closeAttemptSocket();
}

void TcpConnector::connectionLost() {
  if (running_) scheduleReconnect();
}

void TcpConnector::closeAttemptSocket() {
  boost::system::error_code ignored;
  if (socket_.is_open()) socket_.close(ignored);
}

void TcpConnector::resolve() {
  const uint64_t attempt = ++attempt_;
  auto self = shared_from_this();
  // The timer is armed first: a resolver may answer at once.
  timer_.expires_after(timings_.resolveTimeout);
  timer_.async_wait([self, attempt](const boost::system::error_code& ec) {
    if (!self->running_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name_ + (self->output_ ? " resolve timer " : " resolve timer error: ") + ec.message());
      return;
    }
    self->resolver_->cancel();
    writeLog(ERROR, self->name_ + (self->output_ ? " resolve host " : " resolving host ") + self->host_ + " timeout");
    self->scheduleReconnect();
  });
  resolver_->resolve(host_, port_,
                     [self, attempt](const boost::system::error_code& ec, const boost::asio::ip::address& address) {
                       if (!self->running_ || attempt != self->attempt_) return;
                       if (ec == boost::asio::error::operation_aborted) return;
                       self->timer_.cancel();
                       if (ec) {
                         writeLog(ERROR, self->name_ + " unable to resolve host " + self->host_ + " " + ec.message());
                         self->scheduleReconnect();
                         return;
                       }
                       self->connect(address);
                     });
}

void TcpConnector::connect(const boost::asio::ip::address& address) {
  const uint64_t attempt = ++attempt_;
  auto self = shared_from_this();
  closeAttemptSocket();
  socket_ = boost::asio::ip::tcp::socket(io_);
  const boost::asio::ip::tcp::endpoint endpoint(address, port_);
  socket_.async_connect(endpoint, [self, attempt](const boost::system::error_code& ec) {
    if (!self->running_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    self->timer_.cancel();
    if (ec) {
      if (self->output_) {
        writeLog(ERROR, self->name_ + " connect host " + self->host_ + " port " + std::to_string(self->port_) +
                            " error" + ec.message());
      } else {
        writeLog(ERROR, self->name_ + " connect " + self->host_ + " " + std::to_string(self->port_) + " error " +
                            ec.message());
      }
      self->closeAttemptSocket();
      self->scheduleReconnect();
      return;
    }
    ++self->attempt_;  // the connect timer's completion is stale now
    self->delay_ = kFirstReconnectDelay;
    boost::asio::ip::tcp::socket connected(std::move(self->socket_));
    self->socket_ = boost::asio::ip::tcp::socket(self->io_);
    if (self->connected_) self->connected_(std::move(connected));
  });
  timer_.expires_after(timings_.connectTimeout);
  timer_.async_wait([self, attempt](const boost::system::error_code& ec) {
    if (!self->running_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name_ + " connect timer " + ec.message());
      return;
    }
    const std::string target = self->name_ + " connect to " + self->host_ + ":" + std::to_string(self->port_);
    writeLog(ERROR, target + (self->output_ ? "" : " ") + ec.message());
    self->closeAttemptSocket();
    self->scheduleReconnect();
  });
  writeLog(INFO, name_ + " connecting" + (output_ ? addressText(address, port_) : std::string()));
}

void TcpConnector::scheduleReconnect() {
  const uint64_t attempt = ++attempt_;
  const uint32_t delay = delay_;
  writeLog(INFO, name_ + " reconnect in " + std::to_string(delay) + " seconds");
  timer_.expires_after(timings_.reconnectUnit * delay);
  delay_ = nextReconnectDelay(delay, random_());
  timer_.async_wait([self = shared_from_this(), attempt](const boost::system::error_code& ec) {
    if (!self->running_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name_ + " reconnect timeout " + ec.message());
      return;
    }
    self->resolve();
  });
}
