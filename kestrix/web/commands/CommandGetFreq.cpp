/*
 * Builds "freqs" with one member per stored frequency, named by its index: {131550000, 131725000}
 * gives freq0 and freq1.
 */
#include "CommandGetFreq.h"

#include <nlohmann/json.hpp>

#include <string>

void CommandGetFreq::execute(const std::shared_ptr<HttpRequest>&, const JsonValue&, JsonValue& reply) {
  JsonValue freqs = JsonValue::object();
  for (std::size_t i = 0; i < frequencies_.size(); ++i) freqs["freq" + std::to_string(i)] = frequencies_[i];
  // No channels: no "freqs" member.
  if (!freqs.empty()) reply["freqs"] = std::move(freqs);
  reply["message"] = "OK";
}
