#pragma once
// One TCP connection of an output feed.

#include <string>

#include "Message.h"
#include "RecordFormats.h"

class BaseOutputSession {
 public:
  BaseOutputSession(std::string name, FeedFormat format) : name_(std::move(name)), format_(format) {}
  virtual ~BaseOutputSession() = default;
  BaseOutputSession(const BaseOutputSession&) = delete;
  BaseOutputSession& operator=(const BaseOutputSession&) = delete;

  virtual void start() = 0;
  virtual void close() = 0;
  // The session's record for `message`; may be called from any thread.
  virtual void send(const Message& message) = 0;

  bool running() const { return running_; }
  void setRunning(bool on) { running_ = on; }
  const std::string& name() const { return name_; }
  FeedFormat format() const { return format_; }

 protected:
  bool running_ = false;  // I/O thread only

 private:
  std::string name_;
  FeedFormat format_;
};
