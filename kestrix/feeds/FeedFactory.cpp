/*
 * Maps a FeedSpec's kind to its concrete feed class, built on the manager's I/O service and named
 * by feedName, then gives the new feed the manager's current timings. Input and output kinds each
 * have their own function, and a kind of the other direction throws.
 */
#include "FeedFactory.h"

#include <stdexcept>

#include "FeedManager.h"
#include "TcpInputClientFeed.h"
#include "TcpInputServerFeed.h"
#include "TcpOutputClientFeed.h"
#include "TcpOutputServerFeed.h"
#include "UdpInputServerFeed.h"
#include "UdpOutputClientFeed.h"

std::shared_ptr<BaseInputFeed> createInputFeed(const FeedSpec& spec, FeedManager& manager) {
  std::shared_ptr<BaseInputFeed> feed;
  // parseFeedValue keeps port within 0 … 65535, so this cast to 16 bits keeps the value of a
  // parsed spec.
  const auto port = static_cast<uint16_t>(spec.port);
  switch (spec.kind) {
    case FeedKind::InConnect:
      feed = std::make_shared<TcpInputClientFeed>(manager.ioService(), feedName(spec), spec.format, spec.host, port);
      feed->setNamed(spec.named, spec.id);
      break;
    case FeedKind::InServer:
      feed = std::make_shared<TcpInputServerFeed>(manager.ioService(), feedName(spec), spec.format, port);
      feed->setNamed(spec.named, spec.id);
      break;
    case FeedKind::InServerUdp:
      // No setNamed here: parseFeedValue never marks an inServerUdp spec as named.
      feed = std::make_shared<UdpInputServerFeed>(manager.ioService(), feedName(spec), spec.format, port);
      break;
    default:
      throw std::runtime_error("attempt to create output feed");
  }
  // The timings are copied, so a later FeedManager::setTimings reaches only feeds created after
  // it.
  feed->setTimings(manager.timings());
  return feed;
}

std::shared_ptr<BaseOutputFeed> createOutputFeed(const FeedSpec& spec, FeedManager& manager) {
  // Held as NetworkOutputFeed because setTimings is called on it below and BaseOutputFeed has
  // none; the pointer converts to BaseOutputFeed on return.
  std::shared_ptr<NetworkOutputFeed> feed;
  const auto port = static_cast<uint16_t>(spec.port);
  switch (spec.kind) {
    case FeedKind::OutConnect:
      feed = std::make_shared<TcpOutputClientFeed>(manager.ioService(), feedName(spec), spec.format, spec.host, port);
      break;
    case FeedKind::OutServer:
      feed = std::make_shared<TcpOutputServerFeed>(manager.ioService(), feedName(spec), spec.format, port);
      break;
    case FeedKind::OutConnectUdp:
      feed = std::make_shared<UdpOutputClientFeed>(manager.ioService(), feedName(spec), spec.format, spec.host, port);
      break;
    default:
      throw std::runtime_error("attempt to create input feed");
  }
  feed->setTimings(manager.timings());
  return feed;
}
