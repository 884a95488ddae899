#pragma once
// TCP keep-alive on feed connections: on, first probe after 30 s of silence,
// then every 5 s, so a peer that vanished is noticed.

#include <boost/asio/ip/tcp.hpp>

constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 5;

// Failures are logged at ERROR; the connection carries on without them.
void enableKeepAlive(boost::asio::ip::tcp::socket& socket);
