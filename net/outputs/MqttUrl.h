#pragma once
// The broker address of an --mqtt option:
//
//   mqtt://[user[:password]@]host[:port]/topic[?qos=0|1|2]
//   mqtts://...                        (TLS, system CA store; port 8883)
//
// The port defaults to 1883 (8883 for mqtts). The topic is everything after
// the first "/" following the host, levels included ("acars/station1"); it
// must not be empty nor contain the subscription wildcards "+" and "#". User
// and password may carry %XX escapes (for ":", "@" or "/" in a password). An
// IPv6 address is written in brackets ("[::1]"). QoS defaults to 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MqttUrl {
  bool tls = false;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  uint16_t port = 1883;
  std::string topic;
  int qos = 0;

  // The URL without the password, for log lines.
  std::string display() const;
};

// Parses `text`; on failure returns nothing and sets `error` to a sentence
// saying what is wrong (for example "no topic after the host").
std::optional<MqttUrl> parseMqttUrl(std::string_view text, std::string& error);
