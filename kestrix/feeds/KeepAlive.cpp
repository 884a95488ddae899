/*
 * Switches on TCP keep-alive for a feed socket and sets its idle and probe times on the native
 * handle; a failure is logged, never thrown.
 */
#include "KeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "Log.h"

void enableKeepAlive(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  socket.set_option(boost::asio::socket_base::keep_alive(true), ec);
  const int fd = socket.native_handle();
  const int idle = kKeepAliveIdleSeconds;
  const int interval = kKeepAliveIntervalSeconds;
  // Later steps run only while no error is recorded, so the logged code is that of the first
  // failure.
  int error = ec ? ec.value() : 0;
  if (error == 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) error = errno;
  if (error == 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) error = errno;
  if (error != 0) writeLog(ERROR, "WSAIotcl(SIO_KEEPALIVE_VALS) failed " + std::to_string(error));
}
