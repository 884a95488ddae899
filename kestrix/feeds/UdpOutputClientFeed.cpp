#include "UdpOutputClientFeed.h"

#include <boost/asio/error.hpp>

#include "Log.h"

UdpOutputClientFeed::UdpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                         std::string host, uint16_t port)
    : NetworkOutputFeed(io, std::move(name), format),
      host_(std::move(host)),
      port_(port),
      resolver_(std::make_unique<HostResolver>(io)),
      socket_(io),
      timer_(io) {}

UdpOutputClientFeed::~UdpOutputClientFeed() {
  if (active_) {
    resolver_->cancel();
    timer_.cancel();
  }
}

void UdpOutputClientFeed::start() {
  if (active_) return;
  active_ = true;
  writeLog(INFO, name() + " started");
  resolve();
}

void UdpOutputClientFeed::stop() {
  if (!active_) return;
  active_ = false;
  ready_ = false;
  ++attempt_;
  resolver_->cancel();
  timer_.cancel();
  boost::system::error_code ec;
  if (socket_.is_open()) socket_.close(ec);
  if (ec) writeLog(ERROR, name() + " error on close()");
  writeLog(INFO, name() + " stopped");
}

void UdpOutputClientFeed::resolve() {
  const uint64_t attempt = ++attempt_;
  auto self = std::static_pointer_cast<UdpOutputClientFeed>(shared_from_this());
  timer_.expires_after(timings_.udpResolveTimeout);
  timer_.async_wait([self, attempt](const boost::system::error_code& ec) {
    if (!self->active_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name() + " resolve timer " + ec.message());
      return;
    }
    self->resolver_->cancel();
    writeLog(ERROR, self->name() + " resolve host " + self->host_ + " timeout");
    self->retryLater();
  });
  resolver_->resolve(host_, port_,
                     [self, attempt](const boost::system::error_code& ec, const boost::asio::ip::address& address) {
                       if (!self->active_ || attempt != self->attempt_) return;
                       if (ec == boost::asio::error::operation_aborted) return;
                       self->timer_.cancel();
                       if (ec) {
                         writeLog(ERROR, self->name() + " unable to resolve host " + self->host_ + " " + ec.message());
                         self->retryLater();
                         return;
                       }
                       ++self->attempt_;  // the resolve timer's completion is stale now
                       boost::system::error_code openError;
                       if (!self->socket_.is_open()) self->socket_.open(boost::asio::ip::udp::v4(), openError);
                       if (openError) {
                         writeLog(ERROR, self->name() + " unable to open socket " + openError.message());
                         self->retryLater();
                         return;
                       }
                       self->target_ = boost::asio::ip::udp::endpoint(address, self->port_);
                       self->ready_ = true;
                       writeLog(INFO, self->name() + " start sending");
                     });
}

void UdpOutputClientFeed::retryLater() {
  const uint64_t attempt = ++attempt_;
  writeLog(INFO, name() + " try resolve in " + std::to_string(kUdpRetrySeconds) + " seconds");
  timer_.expires_after(timings_.udpRetryUnit * kUdpRetrySeconds);
  timer_.async_wait([self = std::static_pointer_cast<UdpOutputClientFeed>(shared_from_this()),
                     attempt](const boost::system::error_code& ec) {
    if (!self->active_ || attempt != self->attempt_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name() + " reconnect timer " + ec.message());
      return;
    }
    self->resolve();
  });
}

void UdpOutputClientFeed::deliver(const std::vector<std::string>& records) {
  if (!ready_) return;
  auto self = std::static_pointer_cast<UdpOutputClientFeed>(shared_from_this());
  for (const std::string& record : records) {
    auto datagram = std::make_shared<const std::string>(record);
    socket_.async_send_to(boost::asio::buffer(*datagram), target_,
                          [self, datagram](const boost::system::error_code& ec, std::size_t) {
                            if (!ec || ec == boost::asio::error::operation_aborted) return;
                            // Only the first of several failing sends reports and retries.
                            if (!self->ready_ || !self->active_) return;
                            writeLog(ERROR, self->name() + " error on write " + ec.message());
                            self->ready_ = false;
                            self->retryLater();
                          });
  }
}
