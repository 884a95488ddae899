#pragma once
// Owns every network feed: creates them from their specs, starts and stops
// them, and hands each accepted message to the started output feeds.
//
// addFeed, startAll and stopAll run on the I/O thread (or while the I/O
// service is not running); broadcast runs on any thread that delivers
// messages and never blocks on the network.

#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <set>

#include "BaseInputFeed.h"
#include "BaseOutputFeed.h"
#include "FeedSpec.h"
#include "FeedTimings.h"
#include "MessageSink.h"

class FeedManager {
 public:
  // `processor` receives the messages of every input feed; not owned.
  FeedManager(boost::asio::io_context& io, MessageSink* processor);
  ~FeedManager();
  FeedManager(const FeedManager&) = delete;
  FeedManager& operator=(const FeedManager&) = delete;

  // Creates the feed for `spec` and keeps it. Throws std::runtime_error from
  // the factories.
  void addFeed(const FeedSpec& spec);
  // Adds an already made feed (tests, and the factories' callers).
  void addInputFeed(std::shared_ptr<BaseInputFeed> feed);
  void addOutputFeed(std::shared_ptr<BaseOutputFeed> feed);

  // Starts every feed; one that fails is logged ("<name> unable to start
  // <error>") and the others still start.
  void startAll();
  // Stops every running feed and lets go of all of them.
  void stopAll();
  // Hands `message` to every started output feed.
  void broadcast(const Message& message);

  boost::asio::io_context& ioService() const { return io_; }
  MessageSink* processor() const { return processor_; }
  // Timings given to the feeds created from now on.
  void setTimings(const FeedTimings& timings) { timings_ = timings; }
  const FeedTimings& timings() const { return timings_; }

  std::size_t inputCount() const;
  std::size_t outputCount() const;
  std::set<std::shared_ptr<BaseInputFeed>> inputs() const;
  std::set<std::shared_ptr<BaseOutputFeed>> outputs() const;

 private:
  boost::asio::io_context& io_;
  MessageSink* processor_;
  FeedTimings timings_;
  mutable std::mutex lock_;
  std::set<std::shared_ptr<BaseInputFeed>> inputs_;
  std::set<std::shared_ptr<BaseOutputFeed>> outputs_;
};
