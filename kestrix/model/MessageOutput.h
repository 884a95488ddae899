#pragma once
#include <memory>

class Message;

// The second stage of message handling (console, logs, caches), implemented
// by MessageProcessor and driven by the VrsDb worker: called on that one
// thread, once per accepted message, in the order the messages were numbered.
// The message is final when it arrives here: nobody changes it afterwards.
class MessageOutput {
 public:
  virtual void outputMessage(const std::shared_ptr<const Message>& message) = 0;

 protected:
  ~MessageOutput() = default;
};
