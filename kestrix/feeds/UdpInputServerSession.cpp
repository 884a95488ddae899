/*
 * Frames one sender's datagrams. start() names the framer after the session. Each receive stamps
 * the time from clock_ and passes every framed message to the processor with that time.
 */
#include "UdpInputServerSession.h"

#include "Log.h"

UdpInputServerSession::UdpInputServerSession(std::string name, FeedFormat format, MessageSink* processor,
                                             uint32_t now, std::function<uint32_t()> clock)
    : BaseInputSession(std::move(name), format, processor), lastReceive_(now), clock_(std::move(clock)) {}

void UdpInputServerSession::start() {
  framer_.setFormat(format());
  framer_.setSourceName(name());
  framer_.setPeerName(name());
  running_ = true;
  writeLog(INFO, name() + " connected");
}

void UdpInputServerSession::receive(const char* data, std::size_t count) {
  // Without a processor the datagram is dropped and lastReceive_ is not updated.
  if (processor() == nullptr) return;
  lastReceive_ = clock_();
  messages_.clear();
  framer_.pushDatagram(data, count, messages_);
  for (const Message& message : messages_) processor()->processMessage(lastReceive_, message);
}
