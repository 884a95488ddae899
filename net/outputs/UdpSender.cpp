#include "UdpSender.h"

#include <boost/asio/error.hpp>

#include "Log.h"

namespace {

void logIf(LogLevel level, const std::string& prefix, const std::string& rest = {}) {
  if (!prefix.empty()) writeLog(level, prefix + rest);
}

}  // namespace

UdpSender::UdpSender(boost::asio::io_context& io, std::string host, uint16_t port, UdpSenderTexts texts,
                     UdpSenderSettings settings)
    : host_(std::move(host)),
      port_(port),
      texts_(std::move(texts)),
      settings_(settings),
      resolver_(std::make_unique<HostResolver>(io)),
      socket_(io),
      timer_(io) {}

UdpSender::~UdpSender() {
  if (active_) {
    resolver_->cancel();
    timer_.cancel();
  }
}

void UdpSender::start() {
  if (active_) return;
  active_ = true;
  logIf(INFO, texts_.started);
  resolve();
}

void UdpSender::stop() {
  if (!active_) return;
  active_ = false;
  ready_ = false;
  resolving_ = false;
  retryPending_ = false;
  ++attempt_;
  resolver_->cancel();
  timer_.cancel();
  queue_.clear();
  queuedBytes_ = 0;
  boost::system::error_code ec;
  if (socket_.is_open()) socket_.close(ec);
  if (ec) logIf(ERROR, texts_.closeFailed);
  logIf(INFO, texts_.stopped);
}

void UdpSender::resolve() {
  const uint64_t attempt = ++attempt_;
  resolving_ = true;
  auto self = shared_from_this();
  // The timer is armed first: a resolver may answer at once.
  timer_.expires_after(settings_.resolveTimeout);
  timer_.async_wait([self, attempt](const boost::system::error_code& ec) {
    if (!self->active_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      logIf(ERROR, self->texts_.resolveTimerPrefix, ec.message());
      return;
    }
    self->resolving_ = false;
    self->resolver_->cancel();
    logIf(ERROR, self->texts_.resolveTimeoutPrefix, self->host_ + " timeout");
    self->retryLater();
  });
  resolver_->resolve(host_, port_,
                     [self, attempt](const boost::system::error_code& ec, const boost::asio::ip::address& address) {
                       if (!self->active_ || attempt != self->attempt_) return;
                       if (ec == boost::asio::error::operation_aborted) return;
                       self->resolving_ = false;
                       self->timer_.cancel();
                       ++self->attempt_;  // the resolve timer's completion is stale now
                       if (ec) {
                         logIf(ERROR, self->texts_.resolveFailedPrefix, self->host_ + " " + ec.message());
                         self->retryLater();
                         return;
                       }
                       self->onResolved(address);
                     });
}

void UdpSender::onResolved(const boost::asio::ip::address& address) {
  boost::system::error_code openError;
  if (!socket_.is_open()) socket_.open(boost::asio::ip::udp::v4(), openError);
  if (openError) {
    logIf(ERROR, texts_.openFailedPrefix, openError.message());
    retryLater();
    return;
  }
  target_ = boost::asio::ip::udp::endpoint(address, port_);
  ready_ = true;
  sendFailing_ = false;  // a send failure episode ends with the new resolution
  logIf(INFO, texts_.sending);
}

void UdpSender::retryLater() {
  if (retryPending_) return;
  const uint64_t attempt = ++attempt_;
  retryPending_ = true;
  logIf(INFO, texts_.retryPrefix, std::to_string(settings_.retrySeconds) + " seconds");
  timer_.expires_after(settings_.retryUnit * settings_.retrySeconds);
  timer_.async_wait([self = shared_from_this(), attempt](const boost::system::error_code& ec) {
    if (!self->active_ || attempt != self->attempt_) return;
    self->retryPending_ = false;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      logIf(ERROR, self->texts_.retryTimerPrefix, ec.message());
      return;
    }
    self->resolve();
  });
}

void UdpSender::send(std::string_view datagram) {
  if (!active_ || !ready_) return;
  if (queuedBytes_ + datagram.size() > settings_.queueLimitBytes) return;  // the socket cannot keep up
  queuedBytes_ += datagram.size();
  queue_.push_back(std::make_shared<const std::string>(datagram));
  if (!sending_) sendNext();
}

void UdpSender::sendNext() {
  sending_ = true;
  auto data = queue_.front();  // kept alive by the handler, whatever happens to the queue
  socket_.async_send_to(boost::asio::buffer(*data), target_,
                        [self = shared_from_this(), data](const boost::system::error_code& ec, std::size_t) {
                          self->onSent(ec);
                        });
}

void UdpSender::onSent(const boost::system::error_code& ec) {
  sending_ = false;
  if (ec == boost::asio::error::operation_aborted || !active_ || queue_.empty()) return;
  queuedBytes_ -= queue_.front()->size();
  queue_.pop_front();
  if (ec) {
    if (!sendFailing_) {
      sendFailing_ = true;
      logIf(ERROR, texts_.sendFailedPrefix, ec.message());
      if (!settings_.keepDestinationOnSendError) {
        ready_ = false;
        queue_.clear();
        queuedBytes_ = 0;
      }
      if (!resolving_) retryLater();
    }
  } else {
    sendFailing_ = false;
    ++datagramsSent_;
  }
  if (!queue_.empty()) sendNext();
}
