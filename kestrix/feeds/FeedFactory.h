#pragma once
// Makes the feed object for a parsed FeedSpec.

#include <memory>

#include "BaseInputFeed.h"
#include "BaseOutputFeed.h"
#include "FeedSpec.h"

class FeedManager;

// inConnect(Id) → TcpInputClientFeed, inServer(Id) → TcpInputServerFeed,
// inServerUdp → UdpInputServerFeed. Throws std::runtime_error "attempt to
// create output feed" for an output kind.
std::shared_ptr<BaseInputFeed> createInputFeed(const FeedSpec& spec, FeedManager& manager);

// outConnect → TcpOutputClientFeed, outServer → TcpOutputServerFeed,
// outConnectUdp → UdpOutputClientFeed. Throws std::runtime_error "attempt to
// create input feed" for an input kind.
std::shared_ptr<BaseOutputFeed> createOutputFeed(const FeedSpec& spec, FeedManager& manager);
