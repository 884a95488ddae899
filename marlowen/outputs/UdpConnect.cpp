#include "UdpConnect.h"

#include "Log.h"

#include <boost/asio/post.hpp>

namespace asio = boost::asio;
using boost::asio::ip::udp;

UdpConnect::UdpConnect(asio::io_context& io, std::string host, uint16_t port)
    : io_(io), socket_(io), resolver_(io), resolveTimer_(io), reconnectTimer_(io), host_(std::move(host)), port_(port) {
  boost::system::error_code ec;
  socket_.open(udp::v4(), ec);
  if (ec) writeLog(ERROR, "UdpConnect::UdpConnect(): socket open error " + ec.message());
}

UdpConnect::~UdpConnect() = default;

void UdpConnect::resolve() {
  if (stopped_ || resolving_) return;
  resolving_ = true;
  auto self = shared_from_this();
  resolveTimer_.expires_after(kResolveTimeout);
  resolveTimer_.async_wait([self](const boost::system::error_code& ec) { self->onResolveTimeout(ec); });
  // The service only fills in a port, which the configured one replaces. The
  // port number itself is used: "http" is listed for TCP only in many
  // services databases, and a UDP lookup of it fails there.
  resolver_.async_resolve(udp::v4(), host_, std::to_string(port_), udp::resolver::numeric_service,
                          [self](const boost::system::error_code& ec, const udp::resolver::results_type& results) {
                            self->onResolved(ec, results);
                          });
}

void UdpConnect::onResolveTimeout(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    writeLog(ERROR, "Error resolver timer " + ec.message());
    return;
  }
  if (!resolving_) return;  // the resolution finished just before
  resolving_ = false;
  resolver_.cancel();
  writeLog(ERROR, "Resolve host " + host_ + " timeout");
  if (!stopped_) scheduleReconnect();
}

void UdpConnect::onResolved(const boost::system::error_code& ec, const udp::resolver::results_type& results) {
  if (ec == asio::error::operation_aborted || !resolving_) return;
  resolving_ = false;
  resolveTimer_.cancel();
  if (stopped_) return;
  if (ec || results.empty()) {
    writeLog(ERROR, "Can't resolve host " + host_ + " " + (ec ? ec.message() : std::string("no address")));
    scheduleReconnect();
    return;
  }
  udp::endpoint endpoint = results.begin()->endpoint();
  endpoint.port(port_);
  destination_ = endpoint;
  resolved_ = true;
  sendFailing_ = false;  // a send failure episode ends with the new resolution
}

void UdpConnect::scheduleReconnect() {
  if (reconnectPending_ || stopped_) return;
  reconnectPending_ = true;
  writeLog(INFO, "Try resolve in " + std::to_string(kReconnectDelay.count()) + " seconds");
  reconnectTimer_.expires_after(kReconnectDelay);
  auto self = shared_from_this();
  reconnectTimer_.async_wait([self](const boost::system::error_code& ec) {
    self->reconnectPending_ = false;
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, "UDP Connect reconnect timer error " + ec.message());
      return;
    }
    if (!self->stopped_) self->resolve();
  });
}

void UdpConnect::send(const std::string& text) {
  if (stopped_) return;
  auto data = std::make_shared<const std::string>(text);
  asio::post(io_, [self = shared_from_this(), data] { self->enqueue(data); });
}

void UdpConnect::enqueue(const std::shared_ptr<const std::string>& text) {
  if (stopped_ || !resolved_) return;
  if (queuedBytes_ + text->size() > kQueueLimit) return;  // the socket cannot keep up: drop
  queuedBytes_ += text->size();
  queue_.push_back(text);
  if (!sending_) sendNext();
}

void UdpConnect::sendNext() {
  sending_ = true;
  auto self = shared_from_this();
  auto data = queue_.front();
  socket_.async_send_to(asio::buffer(*data), destination_,
                        [self, data](const boost::system::error_code& ec, std::size_t) {
                          self->sending_ = false;
                          if (ec == asio::error::operation_aborted || self->stopped_) return;
                          self->queuedBytes_ -= data->size();
                          self->queue_.pop_front();
                          if (ec) {
                            if (!self->sendFailing_) {
                              self->sendFailing_ = true;
                              writeLog(ERROR, "UDP send error " + ec.message());
                              self->scheduleReconnect();
                            }
                          } else {
                            self->sendFailing_ = false;
                            ++self->datagramsSent_;
                          }
                          if (!self->queue_.empty()) self->sendNext();
                        });
}

void UdpConnect::stop() {
  stopped_ = true;
  resolving_ = false;
  resolveTimer_.cancel();
  reconnectTimer_.cancel();
  resolver_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  queue_.clear();
  queuedBytes_ = 0;
}
