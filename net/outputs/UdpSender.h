#pragma once
// Sends datagrams to one host and port: Kestrix's outConnectUdp feeds and
// Marlowen's --udp.
//
// The host is resolved when the sender starts (with a time limit); the first
// of its addresses (IPv6 or IPv4) that a socket opens for is used. After a
// failed send the next address is used; when none is left, and after a failed
// or timed-out resolution, it waits and resolves again. Datagrams are sent one at a time and in order from a bounded queue;
// those handed over while no destination is known, or beyond the queue
// limit, are dropped. A failing send is reported once per episode. I/O thread
// only; the owners hand datagrams over on it. What is logged, and whether a
// send error stops sending until the next resolution, is the owner's choice.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "HostResolver.h"
#include "UdpDestination.h"

// Log lines; each prefix is followed by what its comment says. An empty text
// logs nothing.
struct UdpSenderTexts {
  std::string started;             // INFO at start
  std::string resolveTimeoutPrefix;  // ERROR: host + " timeout"
  std::string resolveFailedPrefix;   // ERROR: host + " " + message
  std::string retryPrefix;           // INFO: seconds + " seconds"
  std::string retryTimerPrefix;      // ERROR: message
  std::string openFailedPrefix;      // ERROR: message
  std::string sendFailedPrefix;      // ERROR: message
  std::string sending;             // INFO once the destination is known
  std::string stopped;             // INFO at stop
  std::string closeFailed;         // ERROR when closing the socket fails
};

struct UdpSenderSettings {
  std::chrono::milliseconds resolveTimeout{15000};
  std::chrono::milliseconds retryUnit{1000};  // one "second" of the retry delay (tests shorten it)
  uint32_t retrySeconds = 15;
  std::size_t queueLimitBytes = 1u << 20;
  // Marlowen keeps sending to the known destination while it resolves again
  // after a send error; Kestrix stops until the new resolution.
  bool keepDestinationOnSendError = false;
};

class UdpSender : public std::enable_shared_from_this<UdpSender> {
 public:
  UdpSender(boost::asio::io_context& io, std::string host, uint16_t port, UdpSenderTexts texts,
            UdpSenderSettings settings);
  ~UdpSender();

  // Before start: tests script the name lookups.
  void setLookup(HostResolver::Lookup lookup);

  void start();
  // Cancels resolution and timers, closes the socket, drops the queue.
  void stop();
  // One datagram, copied.
  void send(std::string_view datagram);

  bool active() const { return active_; }
  bool ready() const { return ready_; }
  bool retryPending() const { return retryPending_; }
  const boost::asio::ip::udp::endpoint& destination() const { return destination_.endpoint(); }
  std::size_t datagramsSent() const { return datagramsSent_; }

 private:
  void resolve();
  void onResolved(const HostResolver::Addresses& addresses);
  void retryLater();
  void sendNext();
  void onSent(const boost::system::error_code& ec);
  void onSendFailed(const boost::system::error_code& ec);

  std::string host_;
  uint16_t port_;
  UdpSenderTexts texts_;
  UdpSenderSettings settings_;
  boost::asio::io_context& io_;
  std::unique_ptr<HostResolver> resolver_;
  UdpDestination destination_;
  boost::asio::steady_timer timer_;  // retry delay
  uint64_t attempt_ = 0;             // completions of older attempts are ignored
  bool active_ = false;
  bool ready_ = false;
  bool resolving_ = false;
  bool retryPending_ = false;
  bool sendFailing_ = false;
  bool addressesExhausted_ = false;  // every address failed since the last resolution
  bool sending_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t datagramsSent_ = 0;
};
