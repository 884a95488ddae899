#pragma once
// Common part of everything that writes one record per accepted message: the
// network output feeds and the CSV log file.

#include <atomic>
#include <memory>
#include <string>

#include "Message.h"
#include "RecordFormats.h"

class BaseOutputFeed : public std::enable_shared_from_this<BaseOutputFeed> {
 public:
  BaseOutputFeed(std::string name, FeedFormat format) : name_(std::move(name)), format_(format) {}
  virtual ~BaseOutputFeed() = default;
  BaseOutputFeed(const BaseOutputFeed&) = delete;
  BaseOutputFeed& operator=(const BaseOutputFeed&) = delete;

  virtual void start() = 0;
  virtual void stop() = 0;
  // One record for `message`, which is read only during the call. Network
  // feeds may be called from any thread and never block.
  virtual void send(const Message& message) = 0;

  // Set by the owner around start() and stop(); read by broadcasting threads.
  bool started() const { return started_.load(std::memory_order_acquire); }
  void setStarted(bool on) { started_.store(on, std::memory_order_release); }

  const std::string& name() const { return name_; }
  FeedFormat format() const { return format_.load(std::memory_order_relaxed); }
  void setFormat(FeedFormat format) { format_.store(format, std::memory_order_relaxed); }

 private:
  std::string name_;
  std::atomic<bool> started_{false};
  std::atomic<FeedFormat> format_;
};
