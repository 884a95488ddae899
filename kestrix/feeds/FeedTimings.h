#pragma once
// Time limits and delays of the network feeds. The defaults are the
// program's; tests shorten the waits (the log texts keep the nominal
// numbers of seconds).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

struct FeedTimings {
  using ms = std::chrono::milliseconds;
  ms resolveTimeout{5000};     // TCP client: name resolution
  ms connectTimeout{10000};    // TCP client: one connection attempt
  ms reconnectUnit{1000};      // TCP client: one "second" of the reconnect delay
  ms acceptRetry{1000};        // TCP server: after an accept error
  ms receiveRetry{1000};       // UDP input: after a receive error
  ms udpCleanInterval{5000};   // UDP input: idle sender pruning
  ms udpResolveTimeout{15000}; // UDP output: name resolution
  ms udpRetryUnit{1000};       // UDP output: one "second" of the retry delay
  // Unix time in seconds, low 32 bits (the time handed to processMessage and
  // the UDP senders' last receive time). Read from the same clock as the radio
  // path and the messages' own receive time: time() follows a coarser clock
  // that can still show the previous second for a few milliseconds, so a copy
  // heard on the air and one from the network could fall into different seconds.
  std::function<uint32_t()> now = [] {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
};

// TCP client reconnect delays, in seconds.
constexpr uint32_t kFirstReconnectDelay = 10;
// The delay after `current`: doubled (600 once that reaches 602), then moved
// by (random mod 20) - 10, and never below 10. So 10, ~20, ~40 … up to 590 to
// 609 seconds.
uint32_t nextReconnectDelay(uint32_t current, uint32_t random);

// UDP input: a sender silent this long is forgotten.
constexpr uint32_t kUdpSenderIdleSeconds = 121;
// UDP output: pause before resolving again after a failure.
constexpr uint32_t kUdpRetrySeconds = 15;
