/*
 * send queues formatted records under mutex_ and posts at most one drain per batch; drain swaps
 * the queue out and passes it to the subclass's deliver on the I/O thread.
 */
#include "NetworkOutputFeed.h"

#include <boost/asio/post.hpp>

#include "Log.h"

NetworkOutputFeed::NetworkOutputFeed(boost::asio::io_context& io, std::string name, FeedFormat format)
    : BaseOutputFeed(std::move(name), format), io_(io), metrics_("kestrix", this->name()) {}

void NetworkOutputFeed::send(const Message& message) {
  if (!started()) return;
  std::string record = formatFeedRecord(message, format());
  bool post = false;
  bool overflowStarted = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (queuedBytes_ + record.size() > kBacklogLimit) {
      metrics_.countDropped();
      // overflowStarted is true only for the first drop after an accepted record, so each overflow
      // episode logs once.
      overflowStarted = !overflowing_;
      overflowing_ = true;
    } else {
      overflowing_ = false;
      queuedBytes_ += record.size();
      queued_.push_back(std::move(record));
      post = !drainPosted_;
      drainPosted_ = drainPosted_ || post;
    }
  }
  if (overflowStarted) writeLog(ERROR, name() + " output backlog full, records dropped");
  if (post) {
    // The posted lambda holds a shared_ptr, which keeps the feed alive until drain runs.
    boost::asio::post(io_, [self = std::static_pointer_cast<NetworkOutputFeed>(shared_from_this())] {
      self->drain();
    });
  }
}

void NetworkOutputFeed::drain() {
  delivering_.clear();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    delivering_.swap(queued_);
    queuedBytes_ = 0;
    drainPosted_ = false;
  }
  metrics_.countSent(delivering_.size());
  deliver(delivering_);
}
