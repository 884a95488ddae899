#pragma once
// --mqtt: publishes every accepted message to an MQTT broker, one JSON object
// (the json record, without its line end) per message, on the URL's topic.
// send() may be called from any thread: it formats the record and hands it to
// the publisher's bounded queue; the publisher's own thread talks to the
// broker (see MqttPublisher).

#include <memory>
#include <string>

#include "BaseOutputFeed.h"
#include "MqttPublisher.h"

class MqttOutputFeed : public BaseOutputFeed {
 public:
  // The record format of the published messages.
  static constexpr FeedFormat kFormat = FeedFormat::Json;

  // Throws std::runtime_error when the client cannot be set up.
  MqttOutputFeed(const MqttUrl& url, const MqttSettings& settings);

  void start() override;
  void stop() override;
  void send(const Message& message) override;

  const MqttPublisher& publisher() const { return *publisher_; }

 private:
  std::unique_ptr<MqttPublisher> publisher_;
};
