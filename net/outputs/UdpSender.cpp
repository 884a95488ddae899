/*
 * Sends datagrams to one resolved host and port in a resolve, send and retry cycle on the I/O
 * thread. A successful resolution opens the destination and sets ready_; send() then queues copies
 * that sendNext() and onSent() drain one at a time. Failed resolutions, failed opens and send
 * failures with no address left all go through retryLater(), whose timer calls resolve() again.
 * Resolve, retry and stop each bump attempt_, and completions carrying an older number return
 * without effect.
 */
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
      io_(io),
      resolver_(std::make_unique<HostResolver>(io)),
      destination_(io),
      timer_(io) {}

void UdpSender::setLookup(HostResolver::Lookup lookup) {
  resolver_ = std::make_unique<HostResolver>(io_, std::move(lookup));
}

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
  // Bumping attempt_ makes any resolve or retry completion still queued see a stale number and
  // return.
  ++attempt_;
  resolver_->cancel();
  timer_.cancel();
  queue_.clear();
  queuedBytes_ = 0;
  boost::system::error_code ec;
  destination_.close(ec);
  if (ec) logIf(ERROR, texts_.closeFailed);
  logIf(INFO, texts_.stopped);
}

void UdpSender::resolve() {
  // For example, resolve() takes attempt 3, stop() moves it to 4, and the late lookup completion
  // carrying 3 returns at once.
  const uint64_t attempt = ++attempt_;
  resolving_ = true;
  // The resolver keeps no owner alive: it is cancelled at stop.
  std::weak_ptr<UdpSender> weak = weak_from_this();
  resolver_->resolve(host_, settings_.resolveTimeout,
                     [weak, attempt](const boost::system::error_code& ec, const HostResolver::Addresses& addresses) {
                       auto self = weak.lock();
                       if (!self || !self->active_ || attempt != self->attempt_) return;
                       self->resolving_ = false;
                       if (ec == boost::asio::error::timed_out) {
                         logIf(ERROR, self->texts_.resolveTimeoutPrefix, self->host_ + " timeout");
                         self->retryLater();
                       } else if (ec) {
                         logIf(ERROR, self->texts_.resolveFailedPrefix, self->host_ + " " + ec.message());
                         self->retryLater();
                       } else {
                         self->onResolved(addresses);
                       }
                     });
}

void UdpSender::onResolved(const HostResolver::Addresses& addresses) {
  boost::system::error_code openError;
  if (!destination_.use(addresses, port_, openError)) {
    logIf(ERROR, texts_.openFailedPrefix, openError.message());
    retryLater();
    return;
  }
  ready_ = true;
  sendFailing_ = false;  // a send failure episode ends with the new resolution
  addressesExhausted_ = false;
  logIf(INFO, texts_.sending);
}

void UdpSender::retryLater() {
  // At most one retry wait is armed; later requests while it runs are ignored.
  if (retryPending_) return;
  const uint64_t attempt = ++attempt_;
  retryPending_ = true;
  logIf(INFO, texts_.retryPrefix, std::to_string(settings_.retrySeconds) + " seconds");
  // The defaults give 1000 ms times 15, a 15 s pause; tests shrink retryUnit so the logged seconds
  // stay the same.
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
  // Over-limit datagrams are dropped silently: with the 1 MiB default and 100 bytes of room left,
  // a 100-byte datagram fits and a 101-byte one is dropped.
  if (queuedBytes_ + datagram.size() > settings_.queueLimitBytes) return;  // the socket cannot keep up
  queuedBytes_ += datagram.size();
  queue_.push_back(std::make_shared<const std::string>(datagram));
  if (!sending_) sendNext();
}

void UdpSender::sendNext() {
  sending_ = true;
  auto data = queue_.front();  // kept alive by the handler, whatever happens to the queue
  destination_.socket().async_send_to(boost::asio::buffer(*data), destination_.endpoint(),
                        [self = shared_from_this(), data](const boost::system::error_code& ec, std::size_t) {
                          self->onSent(ec);
                        });
}

void UdpSender::onSent(const boost::system::error_code& ec) {
  sending_ = false;
  // stop() has already emptied the queue and zeroed the byte count, so aborted or late completions
  // must not touch them.
  if (ec == boost::asio::error::operation_aborted || !active_ || queue_.empty()) return;
  queuedBytes_ -= queue_.front()->size();
  queue_.pop_front();
  if (ec) {
    onSendFailed(ec);
  } else {
    sendFailing_ = false;
    ++datagramsSent_;
  }
  if (!queue_.empty()) sendNext();
}

void UdpSender::onSendFailed(const boost::system::error_code& ec) {
  // Only the first failure of an episode is logged; a successful send or a new resolution ends the
  // episode.
  const bool firstFailure = !sendFailing_;
  sendFailing_ = true;
  if (firstFailure) logIf(ERROR, texts_.sendFailedPrefix, ec.message());
  // Another address of the host may work where this one does not (an IPv6
  // address without a route, say).
  boost::system::error_code openError;
  // While next() opens another address of the last resolution, sending carries on there; once all
  // have failed, later failures in the same episode return here without clearing or rescheduling
  // again.
  if (destination_.next(openError) || addressesExhausted_) return;
  addressesExhausted_ = true;
  if (!settings_.keepDestinationOnSendError) {
    ready_ = false;
    queue_.clear();
    queuedBytes_ = 0;
  }
  if (!resolving_) retryLater();
}
