/*
 * Switches TCP keep-alive on for a socket, with the idle and probe-interval times from the header;
 * the socket overload also reports a failure to the log or to standard error.
 */
#include "KeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "Log.h"

int enableKeepAlive(int fd) {
  const int on = 1;
  const int idle = kKeepAliveIdleSeconds;
  const int interval = kKeepAliveIntervalSeconds;
  // The || chain stops at the first option that fails, so errno belongs to that option and the
  // options after it stay unset.
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) {
    return errno;
  }
  return 0;
}

int enableKeepAlive(boost::asio::ip::tcp::socket& socket, KeepAliveReport report) {
  const int error = enableKeepAlive(socket.native_handle());
  if (error == 0) return 0;
  const std::string text = "WSAIotcl(SIO_KEEPALIVE_VALS) failed " + std::to_string(error);
  if (report == KeepAliveReport::Log) {
    writeLog(ERROR, text);
  } else {
    std::cerr << text << "\n";
  }
  return error;
}
