#pragma once
// One TCP connection or UDP sender of an input feed: its own framer, so
// records of different peers never mix.

#include <string>

#include "LineFramer.h"
#include "MessageSink.h"
#include "RecordFormats.h"

class BaseInputSession {
 public:
  BaseInputSession(std::string name, FeedFormat format, MessageSink* processor)
      : name_(std::move(name)), format_(format), processor_(processor) {}
  virtual ~BaseInputSession() = default;
  BaseInputSession(const BaseInputSession&) = delete;
  BaseInputSession& operator=(const BaseInputSession&) = delete;

  // Configures the framer and begins receiving.
  virtual void start() = 0;
  // The caller clears `running` first, so nothing more is handed on.
  virtual void stop() = 0;

  bool running() const { return running_; }
  void setRunning(bool on) { running_ = on; }
  const std::string& name() const { return name_; }
  FeedFormat format() const { return format_; }
  MessageSink* processor() const { return processor_; }
  const LineFramer& framer() const { return framer_; }

 protected:
  bool running_ = false;
  LineFramer framer_;

 private:
  std::string name_;
  FeedFormat format_;
  MessageSink* processor_;
};
