#pragma once
// One sender (address and port) of a UDP input feed: its own framer, so
// records split over datagrams of several senders never mix, and the time of
// its last datagram for idle pruning.

#include <cstdint>
#include <functional>
#include <vector>

#include "BaseInputSession.h"

class UdpInputServerSession : public BaseInputSession {
 public:
  UdpInputServerSession(std::string name, FeedFormat format, MessageSink* processor, uint32_t now,
                        std::function<uint32_t()> clock);

  // Framer set up; running; " connected".
  void start() override;
  void stop() override {}
  // Frames the datagram's bytes and hands each message on with the time of
  // this receive.
  void receive(const char* data, std::size_t count);

  uint32_t lastReceive() const { return lastReceive_; }

 private:
  uint32_t lastReceive_;
  std::function<uint32_t()> clock_;
  std::vector<Message> messages_;
};
