/*
 * Owns a listening IPv4 TCP socket and runs its accept loop on the I/O thread. open() sets the
 * acceptor up step by step and turns any failure into std::system_error. startAccepting() stores
 * the handler and arms the first accept, and each completion lands in onAccepted(). That method
 * either hands the socket on and re-arms, or reports the error and re-arms only after the retry
 * timer. close() clears open_, which every completion checks first, so the loop stops; pending
 * operations hold shared_from_this(), so the listener must be owned by a shared_ptr.
 */
#include "TcpListener.h"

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

TcpListener::TcpListener(boost::asio::io_context& io, std::string acceptErrorPrefix,
                         std::chrono::milliseconds acceptRetry)
    : acceptErrorPrefix_(std::move(acceptErrorPrefix)), acceptRetry_(acceptRetry), acceptor_(io), retry_(io) {}

void TcpListener::open(uint16_t port) {
  using boost::asio::ip::tcp;
  const tcp::endpoint endpoint(tcp::v4(), port);
  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  check(ec, "open");
  try {
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    check(ec, "set_option");
    acceptor_.bind(endpoint, ec);
    check(ec, "bind");
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    check(ec, "listen");
  } catch (...) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    throw;
  }
  open_ = true;
}

uint16_t TcpListener::localPort() const {
  boost::system::error_code ec;
  const auto endpoint = acceptor_.local_endpoint(ec);
  // A result of 0 stands for no local endpoint, as before open() or after close().
  return ec ? 0 : endpoint.port();
}

void TcpListener::startAccepting(AcceptedHandler handler) {
  handler_ = std::move(handler);
  accept();
}

void TcpListener::close() {
  open_ = false;
  retry_.cancel();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  handler_ = nullptr;
  errorHandler_ = nullptr;
}

void TcpListener::accept() {
  acceptor_.async_accept(
      [self = shared_from_this()](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
        self->onAccepted(ec, std::move(socket));
      });
}

void TcpListener::onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
  if (!open_) return;
  // A cancelled accept while the listener is still open is re-armed at once, without the pause.
  if (ec == boost::asio::error::operation_aborted) {
    accept();
    return;
  }
  if (ec) {
    if (errorHandler_) {
      errorHandler_(ec);
    } else {
      writeLog(ERROR, acceptErrorPrefix_ + ec.message());
    }
    retryArmed_ = true;
    retry_.expires_after(acceptRetry_);
    retry_.async_wait([self = shared_from_this()](const boost::system::error_code& waitError) {
      self->retryArmed_ = false;
      if (!waitError && self->open_) self->accept();
    });
    return;
  }
  boost::system::error_code peerError;
  const auto peer = socket.remote_endpoint(peerError);
  if (!peerError && handler_) handler_(std::move(socket), peer);
  if (open_) accept();
}
