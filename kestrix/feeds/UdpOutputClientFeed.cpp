/*
 * Builds a fresh UdpSender on each start unless the current one is still active, configured from
 * the feed timings and fixed limits. deliver() passes records one at a time, so each goes out as
 * its own datagram.
 */
#include "UdpOutputClientFeed.h"

#include "OutputTexts.h"

UdpOutputClientFeed::UdpOutputClientFeed(boost::asio::io_context& io, std::string name, FeedFormat format,
                                         std::string host, uint16_t port)
    : NetworkOutputFeed(io, std::move(name), format), host_(std::move(host)), port_(port) {}

UdpOutputClientFeed::~UdpOutputClientFeed() = default;

void UdpOutputClientFeed::start() {
  if (sender_ && sender_->active()) return;
  UdpSenderSettings settings;
  settings.resolveTimeout = timings_.udpResolveTimeout;
  settings.retryUnit = timings_.udpRetryUnit;
  settings.retrySeconds = kUdpRetrySeconds;
  settings.queueLimitBytes = kBacklogLimit;
  settings.keepDestinationOnSendError = false;
  sender_ = std::make_shared<UdpSender>(io_, host_, port_, udpOutputTexts(name()), settings);
  // The scripted lookup must be in place before start() begins resolving.
  if (lookup_) sender_->setLookup(lookup_);
  sender_->start();
}

void UdpOutputClientFeed::stop() {
  if (sender_) sender_->stop();
}

void UdpOutputClientFeed::deliver(const std::vector<std::string>& records) {
  if (!sender_) return;
  for (const std::string& record : records) sender_->send(record);
}
