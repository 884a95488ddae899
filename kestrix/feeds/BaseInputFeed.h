#pragma once
// Common part of the input feeds (TCP client, TCP server, UDP): they receive
// records from other receivers and hand the messages to the processor.
// Owned by the FeedManager; started, stopped and driven on the I/O thread.

#include <memory>
#include <string>

#include "FeedTimings.h"
#include "MessageSink.h"
#include "RecordFormats.h"

class BaseInputFeed : public std::enable_shared_from_this<BaseInputFeed> {
 public:
  BaseInputFeed(std::string name, FeedFormat format) : name_(std::move(name)), format_(format) {}
  virtual ~BaseInputFeed() = default;
  BaseInputFeed(const BaseInputFeed&) = delete;
  BaseInputFeed& operator=(const BaseInputFeed&) = delete;

  // Opens the transport unless running. A system error of the transport is
  // rethrown as std::runtime_error carrying the system's message.
  void start();
  // Closes the transport if running.
  void stop();

  bool running() const { return running_; }
  const std::string& name() const { return name_; }
  FeedFormat format() const { return format_; }
  bool named() const { return named_; }
  const std::string& id() const { return id_; }
  // The name messages carry as sourceId: the id of a named feed, else
  // `sessionName`.
  std::string sourceNameFor(const std::string& sessionName) const { return named_ ? id_ : sessionName; }

  void setNamed(bool named, const std::string& id) {
    named_ = named;
    id_ = id;
  }
  void setProcessor(MessageSink* processor) { processor_ = processor; }
  MessageSink* processor() const { return processor_; }
  void setTimings(const FeedTimings& timings) { timings_ = timings; }

 protected:
  virtual void doStart() = 0;
  virtual void doStop() = 0;

  bool running_ = false;
  FeedTimings timings_;

 private:
  std::string name_;
  FeedFormat format_;
  bool named_ = false;
  std::string id_;
  MessageSink* processor_ = nullptr;
};
