/*
 * Keeps the input and output feeds in two sets guarded by one mutex. startAll works on copies of
 * the sets and stopAll swaps the sets out, so calls into feeds run without the lock. broadcast
 * instead holds the lock while sending, so the output set cannot change during its loop. For
 * output feeds the manager itself flips the started flag around start and stop, and broadcast
 * sends only to feeds whose flag is set.
 */
#include "FeedManager.h"

#include <stdexcept>
#include <vector>

#include "FeedFactory.h"
#include "Log.h"

FeedManager::FeedManager(boost::asio::io_context& io, MessageSink* processor) : io_(io), processor_(processor) {}

FeedManager::~FeedManager() { stopAll(); }

void FeedManager::addFeed(const FeedSpec& spec) {
  if (spec.isInput()) {
    addInputFeed(createInputFeed(spec, *this));
  } else {
    addOutputFeed(createOutputFeed(spec, *this));
  }
}

void FeedManager::addInputFeed(std::shared_ptr<BaseInputFeed> feed) {
  // The processor is set before the feed joins the set, so it is in place before startAll can
  // start it.
  feed->setProcessor(processor_);
  std::lock_guard<std::mutex> guard(lock_);
  inputs_.insert(std::move(feed));
}

void FeedManager::addOutputFeed(std::shared_ptr<BaseOutputFeed> feed) {
  std::lock_guard<std::mutex> guard(lock_);
  outputs_.insert(std::move(feed));
}

void FeedManager::startAll() {
  // Feeds are started outside the lock: a start may log, and nothing else
  // changes the sets meanwhile (start-up runs on one thread).
  for (const auto& feed : inputs()) {
    try {
      feed->start();
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, feed->name() + " unable to start " + e.what());
    }
  }
  for (const auto& feed : outputs()) {
    // An output already marked started is skipped, so a second startAll does not start it again;
    // inputs rely on start() checking running_ instead.
    if (feed->started()) continue;
    feed->setStarted(true);
    try {
      feed->start();
    } catch (const std::runtime_error& e) {
      writeLog(ERROR, feed->name() + " unable to start " + e.what());
    }
  }
}

void FeedManager::stopAll() {
  // Swapping under the lock empties the manager's sets at once: broadcast finds no outputs from
  // then on, and the stops run without the lock.
  std::set<std::shared_ptr<BaseInputFeed>> inputs;
  std::set<std::shared_ptr<BaseOutputFeed>> outputs;
  {
    std::lock_guard<std::mutex> guard(lock_);
    inputs.swap(inputs_);
    outputs.swap(outputs_);
  }
  for (const auto& feed : inputs) feed->stop();
  for (const auto& feed : outputs) {
    if (!feed->started()) continue;
    feed->setStarted(false);
    feed->stop();
  }
}

void FeedManager::broadcast(const Message& message) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& feed : outputs_) {
    if (feed->started()) feed->send(message);
  }
}

std::size_t FeedManager::inputCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inputs_.size();
}

std::size_t FeedManager::outputCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outputs_.size();
}

std::set<std::shared_ptr<BaseInputFeed>> FeedManager::inputs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inputs_;
}

std::set<std::shared_ptr<BaseOutputFeed>> FeedManager::outputs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outputs_;
}
