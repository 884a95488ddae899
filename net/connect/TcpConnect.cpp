/*
 * Drives one connection attempt in two stages: start() hands the host to the resolver, whose
 * callback passes the addresses to connect(), which lets Asio's async_connect walk them under one
 * deadline timer. Every callback captures the attempt number it was started with, and cancel()
 * increments attempt_, so a completion from an older attempt returns without acting. finish() is
 * the single exit: it takes the failure handler out, cancels, and only then reports, so a handler
 * that starts a new attempt finds the object already reset.
 */
#include "TcpConnect.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>

#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using Step = TcpConnectHandlers::Step;

TcpConnect::TcpConnect(asio::io_context& io, HostResolver::Lookup lookup)
    : io_(io), resolver_(io, std::move(lookup)), deadline_(io) {}

void TcpConnect::start(const std::string& host, uint16_t port, TcpConnectLimits limits, TcpConnectHandlers handlers) {
  // Cancelling first ends any earlier attempt and moves attempt_ on, so the number captured next
  // belongs to this attempt alone.
  cancel();
  handlers_ = std::move(handlers);
  const uint64_t attempt = attempt_;
  // The resolver keeps no owner alive: the attempt number and a weak
  // reference tell whether its answer still matters.
  std::weak_ptr<TcpConnect> weak = weak_from_this();
  resolver_.resolve(host, limits.resolve,
                    [weak, attempt, port, limits](const boost::system::error_code& ec,
                                                  const HostResolver::Addresses& addresses) {
                      auto self = weak.lock();
                      if (!self || attempt != self->attempt_) return;
                      if (ec) {
                        self->finish(Step::Resolve, ec);
                        return;
                      }
                      self->connect(addresses, port, limits.connect);
                    });
}

void TcpConnect::connect(const HostResolver::Addresses& addresses, uint16_t port, std::chrono::milliseconds limit) {
  const uint64_t attempt = attempt_;
  auto self = shared_from_this();
  std::vector<tcp::endpoint> endpoints;
  for (const auto& address : addresses) endpoints.emplace_back(address, port);
  // A new socket for each attempt; the completion keeps its own shared_ptr, so the socket it moves
  // from stays valid even after cancel() has reset socket_.
  socket_ = std::make_shared<tcp::socket>(io_);

  deadline_.expires_after(limit);
  deadline_.async_wait([self, attempt](const boost::system::error_code& ec) {
    // operation_aborted arrives when finish() or cancel() stopped the timer first, for example
    // because the connect completed before the limit.
    if (ec == asio::error::operation_aborted || attempt != self->attempt_) return;
    self->finish(Step::Connect, asio::error::timed_out);
  });
  // Asio's walk opens the socket for each address's family and closes it
  // after each failure; closing it from outside ends the walk.
  asio::async_connect(
      *socket_, endpoints,
      [self, attempt](const boost::system::error_code&, const tcp::endpoint& next) {
        // Asio calls this before each endpoint; returning false makes it skip that endpoint.
        if (attempt != self->attempt_) return false;
        // A copy: the report may cancel the attempt, which drops the handlers.
        if (auto trying = self->handlers_.trying) trying(next);
        return attempt == self->attempt_;  // cancelled meanwhile: skip every address left
      },
      [self, attempt, socket = socket_](const boost::system::error_code& ec, const tcp::endpoint& endpoint) {
        if (attempt != self->attempt_) return;
        if (ec) {
          self->finish(Step::Connect, ec);
          return;
        }
        // Taken out before finish(), whose cancel() clears handlers_ and closes socket_; without
        // these moves, the handler and the socket would be gone before the report.
        auto connected = std::move(self->handlers_.connected);
        tcp::socket established(std::move(*socket));
        self->finish(Step::Connect, {});
        if (connected) connected(std::move(established), endpoint);
      });
}

void TcpConnect::finish(Step step, const boost::system::error_code& error) {
  auto failed = std::move(handlers_.failed);
  cancel();
  if (error && failed) failed(step, error);
}

void TcpConnect::cancel() {
  // Incremented first, so the operation_aborted completions that close() and the cancels cause are
  // ignored as stale.
  ++attempt_;
  resolver_.cancel();
  deadline_.cancel();
  if (socket_) {
    boost::system::error_code ignored;
    socket_->close(ignored);
    socket_.reset();
  }
  handlers_ = {};
}
