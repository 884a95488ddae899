/*
 * Receives datagrams on one bound IPv4 UDP socket, with a single async_receive_from at a time into
 * buffer_. Each datagram goes, by its sender endpoint, to a UdpInputServerSession created on that
 * sender's first datagram. A clean timer periodically erases sessions that have been idle too
 * long. Receive errors are logged and receiving resumes after timings_.receiveRetry. Every handler
 * holds a shared pointer to the feed and checks running_, so after doStop cancels the timers and
 * closes the socket, they all end without re-arming.
 */
#include "UdpInputServerFeed.h"

#include <boost/asio/error.hpp>
#include <system_error>

#include "Log.h"

namespace {

// "bind: Address already in use", the same text with every Boost release
// (newer ones add the source location to boost::system::system_error).
void check(const boost::system::error_code& ec, const char* step) {
  if (ec) throw std::system_error(std::error_code(ec.value(), std::system_category()), step);
}

}  // namespace

UdpInputServerFeed::UdpInputServerFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                       uint16_t port)
    : BaseInputFeed(std::move(name), format), socket_(io), port_(port), cleanTimer_(io), retryTimer_(io) {}

uint16_t UdpInputServerFeed::localPort() const {
  boost::system::error_code ec;
  const auto endpoint = socket_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void UdpInputServerFeed::doStart() {
  using boost::asio::ip::udp;
  const udp::endpoint endpoint(udp::v4(), port_);
  boost::system::error_code ec;
  socket_.open(endpoint.protocol(), ec);
  check(ec, "open");
  // Any failure after open closes the socket again before rethrowing, so a failed start keeps no
  // descriptor.
  try {
    socket_.set_option(udp::socket::reuse_address(true), ec);
    check(ec, "set_option");
    socket_.bind(endpoint, ec);
    check(ec, "bind");
  } catch (...) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    throw;
  }
  writeLog(INFO, name() + " started");
  writeLog(INFO, name() + " listening on port " + std::to_string(localPort()));
  receive();
  armCleanTimer();
}

void UdpInputServerFeed::doStop() {
  cleanTimer_.cancel();
  retryTimer_.cancel();
  // Only sessions still running are logged as disconnected; all of them are dropped.
  for (const auto& [endpoint, session] : sessions_) {
    if (!session->running()) continue;
    session->setRunning(false);
    writeLog(INFO, session->name() + " disconnected");
  }
  sessions_.clear();
  boost::system::error_code ec;
  socket_.close(ec);
  if (ec) writeLog(ERROR, name() + " unable to close socket");
  writeLog(INFO, name() + " stopped");
}

void UdpInputServerFeed::receive() {
  auto self = std::static_pointer_cast<UdpInputServerFeed>(shared_from_this());
  socket_.async_receive_from(boost::asio::buffer(buffer_), sender_,
                             [self](const boost::system::error_code& ec, std::size_t bytes) {
                               self->onReceive(ec, bytes);
                             });
}

void UdpInputServerFeed::onReceive(const boost::system::error_code& ec, std::size_t bytes) {
  if (!running_) return;
  if (ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    writeLog(ERROR, name() + " receive error " + ec.message());
    // Waiting before the next receive keeps an error that repeats at once from turning into a busy
    // loop.
    retryTimer_.expires_after(timings_.receiveRetry);
    retryTimer_.async_wait(
        [self = std::static_pointer_cast<UdpInputServerFeed>(shared_from_this())](const boost::system::error_code& e) {
          // e is set when doStop cancels the timer, which ends the retry.
          if (!e && self->running_) self->receive();
        });
    return;
  }
  auto it = sessions_.find(sender_);
  if (it == sessions_.end()) {
    // A new session starts with the current time as its last receive and keeps the clock to stamp
    // later ones.
    auto session = std::make_shared<UdpInputServerSession>(name(), format(), processor(), timings_.now(), timings_.now);
    it = sessions_.emplace(sender_, session).first;
    session->start();
    writeLog(INFO, name() + " " + sender_.address().to_string() + ":" + std::to_string(sender_.port()) + " accepted");
  }
  // Keep the session alive through processMessage, whatever happens to the map.
  const std::shared_ptr<UdpInputServerSession> session = it->second;
  session->receive(buffer_.data(), bytes);
  // The next receive starts only after this datagram is handled, because the receive reuses
  // buffer_ and sender_.
  if (running_) receive();
}

void UdpInputServerFeed::failPendingReceive(const boost::system::error_code& error) {
  boost::system::error_code ignored;
  socket_.cancel(ignored);  // the pending receive completes as aborted and ends quietly
  onReceive(error, 0);
}

void UdpInputServerFeed::removeIdleSessions(uint32_t now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // The unsigned difference survives clock wrap: a last receive of 0xFFFFFFFE and a now of 5
    // give an age of 7.
    if (static_cast<uint32_t>(now - it->second->lastReceive()) >= kUdpSenderIdleSeconds) {
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

void UdpInputServerFeed::armCleanTimer() {
  cleanTimer_.expires_after(timings_.udpCleanInterval);
  cleanTimer_.async_wait(
      [self = std::static_pointer_cast<UdpInputServerFeed>(shared_from_this())](const boost::system::error_code& ec) {
        if (!self->running_ || ec == boost::asio::error::operation_aborted) return;
        if (ec) {
          writeLog(ERROR, self->name() + " clean timer error " + ec.message());
          return;
        }
        self->removeIdleSessions(self->timings_.now());
        self->armCleanTimer();
      });
}
