/*
 * Runs the connect-and-retry loop of a TCP client feed. start sets running_ and calls connect,
 * which starts the TcpConnect attempt with handlers. A failure goes to onFailed, which logs
 * according to the step and calls scheduleReconnect; a success resets delay_ and hands the socket
 * to connected_. stop clears running_, bumps wait_ and cancels both the timer and the attempt, so
 * completions that arrive late are ignored. The owning feed reports later losses through
 * connectionLost.
 */
#include "TcpConnector.h"

#include <boost/asio/error.hpp>

#include <cstdlib>

#include "Log.h"

namespace {

std::string addressText(const boost::asio::ip::address& address, uint16_t port) {
  // IPv6 addresses are bracketed so the port stays readable, as in [::1]:30005.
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
      attempt_(std::make_shared<TcpConnect>(io)),
      timer_(io),
      random_([] { return static_cast<uint32_t>(std::rand()); }) {}

void TcpConnector::setLookup(HostResolver::Lookup lookup) {
  // A fresh TcpConnect is built around the injected lookup.
  attempt_ = std::make_shared<TcpConnect>(io_, std::move(lookup));
}

void TcpConnector::start() {
  running_ = true;
  connect();
}

void TcpConnector::stop() {
  running_ = false;
  // Bumping wait_ makes any reconnect completion already queued see a mismatch and return.
  ++wait_;
  timer_.cancel();
  attempt_->cancel();
}

void TcpConnector::connectionLost() {
  if (running_) scheduleReconnect();
}

void TcpConnector::connect() {
  // The attempt is owned here; its handlers hold this connector only weakly.
  std::weak_ptr<TcpConnector> weak = weak_from_this();
  TcpConnectHandlers handlers;
  handlers.trying = [weak](const boost::asio::ip::tcp::endpoint& endpoint) {
    if (auto self = weak.lock()) self->onTrying(endpoint);
  };
  handlers.connected = [weak](boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint&) {
    auto self = weak.lock();
    if (!self || !self->running_) return;
    // A successful connect restarts the backoff at the first delay.
    self->delay_ = kFirstReconnectDelay;
    if (self->connected_) self->connected_(std::move(socket));
  };
  handlers.failed = [weak](TcpConnectHandlers::Step step, const boost::system::error_code& error) {
    if (auto self = weak.lock()) self->onFailed(step, error);
  };
  attempt_->start(host_, port_, {timings_.resolveTimeout, timings_.connectTimeout}, std::move(handlers));
}

void TcpConnector::onTrying(const boost::asio::ip::tcp::endpoint& endpoint) {
  writeLog(INFO, name_ + " connecting" + (output_ ? addressText(endpoint.address(), port_) : std::string()));
}

void TcpConnector::onFailed(TcpConnectHandlers::Step step, const boost::system::error_code& error) {
  // Failures after stop are dropped without a log line or a new wait.
  if (!running_) return;
  const bool timedOut = error == boost::asio::error::timed_out;
  if (step == TcpConnectHandlers::Step::Resolve && timedOut) {
    writeLog(ERROR, name_ + (output_ ? " resolve host " : " resolving host ") + host_ + " timeout");
  } else if (step == TcpConnectHandlers::Step::Resolve) {
    writeLog(ERROR, name_ + " unable to resolve host " + host_ + " " + error.message());
  } else if (timedOut) {
    // This line has always ended with the status text of the timer that
    // expired, which is "Success".
    writeLog(ERROR, name_ + " connect to " + host_ + ":" + std::to_string(port_) + (output_ ? "" : " ") + "Success");
  } else if (output_) {
    writeLog(ERROR, name_ + " connect host " + host_ + " port " + std::to_string(port_) + " error" + error.message());
  } else {
    writeLog(ERROR, name_ + " connect " + host_ + " " + std::to_string(port_) + " error " + error.message());
  }
  scheduleReconnect();
}

void TcpConnector::scheduleReconnect() {
  // Each wait gets its own number, and only the latest one may reconnect.
  const uint64_t wait = ++wait_;
  const uint32_t delay = delay_;
  writeLog(INFO, name_ + " reconnect in " + std::to_string(delay) + " seconds");
  timer_.expires_after(timings_.reconnectUnit * delay);
  // The following wait is computed now from this one and a random value; a success resets it to
  // kFirstReconnectDelay.
  delay_ = nextReconnectDelay(delay, random_());
  timer_.async_wait([self = shared_from_this(), wait](const boost::system::error_code& ec) {
    if (!self->running_ || wait != self->wait_) return;
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      writeLog(ERROR, self->name_ + " reconnect timeout " + ec.message());
      return;
    }
    self->connect();
  });
}
