#pragma once
#include <cstdint>

class Message;

// Where decoded and received messages go: implemented by MessageProcessor,
// called by the radio decoders and the network inputs. `time` is Unix time in
// seconds (low 32 bits), read by the caller just before the call. Must be safe
// to call from several threads at once; never throws.
class MessageSink {
 public:
  virtual void processMessage(uint32_t time, const Message& message) = 0;
  // False while the sink is nearly full: a source that can wait (a TCP peer)
  // should stop reading until it is true again, so that nothing is lost.
  virtual bool acceptsMore() const { return true; }
  virtual ~MessageSink() = default;
};
