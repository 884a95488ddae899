#pragma once
// The send path shared by the network output feeds. send() may run on any
// thread (radio channels, network inputs): it only formats the record and
// adds it to a small hand-over queue; the I/O thread takes the queued records
// in one go and delivers them to the feed's sockets. Sockets, sessions and
// their sets are therefore touched on the I/O thread alone, and a burst of
// messages costs one wake-up of the I/O thread, not one per message. The
// hand-over queue is bounded too: should the I/O thread fall behind by more
// than kBacklogLimit bytes, further records are dropped (and logged once per
// episode).

#include <boost/asio/io_context.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "BaseOutputFeed.h"
#include "FeedTimings.h"
#include "OutputFeedMetrics.h"

class NetworkOutputFeed : public BaseOutputFeed {
 public:
  static constexpr std::size_t kBacklogLimit = 4u << 20;  // 4 MiB

  NetworkOutputFeed(boost::asio::io_context& io, std::string name, FeedFormat format);

  void send(const Message& message) final;
  void setTimings(const FeedTimings& timings) { timings_ = timings; }

 protected:
  // I/O thread: the records queued since the last call, in order.
  virtual void deliver(const std::vector<std::string>& records) = 0;

  // The number of clients (sessions) the feed writes to now; I/O thread.
  void setClientCount(std::size_t clients) { metrics_.setClients(clients); }

  boost::asio::io_context& io_;
  FeedTimings timings_;

 private:
  void drain();

  std::mutex mutex_;
  std::vector<std::string> queued_;
  std::vector<std::string> delivering_;  // I/O thread only
  std::size_t queuedBytes_ = 0;
  bool drainPosted_ = false;
  bool overflowing_ = false;
  OutputFeedMetrics metrics_;  // label "feed": the feed's name
};
