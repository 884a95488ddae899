#pragma once
// TCP keep-alive on feed and client connections: on, first probe after 30 s of
// silence, then every 5 s, so a peer that vanished is noticed.

#include <boost/asio/ip/tcp.hpp>

constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 5;

// Where a failure to switch keep-alive on is reported: Kestrix logs it at
// ERROR, Marlowen writes it to standard error. The text is the same,
// "WSAIotcl(SIO_KEEPALIVE_VALS) failed " and the error number.
enum class KeepAliveReport { Log, StandardError };

// Sets the three options on a socket descriptor. Returns 0 or the errno of
// the option that failed; reports nothing.
int enableKeepAlive(int fd);
// The same on an open socket, reporting a failure; the connection carries on
// without keep-alive. Returns 0 or the error number.
int enableKeepAlive(boost::asio::ip::tcp::socket& socket, KeepAliveReport report = KeepAliveReport::Log);
