/*
 * Publishes each message as a json record through an owned MqttPublisher, whose start and stop the
 * feed forwards.
 */
#include "MqttOutputFeed.h"

#include <string_view>

MqttOutputFeed::MqttOutputFeed(const MqttUrl& url, const MqttSettings& settings)
    : BaseOutputFeed("mqtt(" + url.display() + ")", kFormat), publisher_(std::make_unique<MqttPublisher>(url, settings)) {}

void MqttOutputFeed::start() { publisher_->start(); }

void MqttOutputFeed::stop() { publisher_->stop(); }

void MqttOutputFeed::send(const Message& message) {
  if (!started()) return;
  const std::string record = formatFeedRecord(message, format());
  std::string_view payload(record);
  while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) payload.remove_suffix(1);
  publisher_->publish(payload);
}
