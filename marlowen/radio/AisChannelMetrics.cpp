/*
 * Registers one AIS channel's counters and gauges under a "channel" label and updates them from
 * outgoing sentences and demodulator totals. Per-type message counters are looked up on first use
 * and cached in messagesByType_. CRC failures arrive as running totals and are turned into
 * increments. aisMessageTypeOf reads the type from the first payload character of a sentence.
 */
#include "AisChannelMetrics.h"

#include <cmath>
#include <cstring>

AisChannelMetrics::AisChannelMetrics(char channel, MetricsRegistry& registry)
    : channel_(1, channel),
      sentences_(registry
                     .counterFamily("marlowen_sentences_total", "NMEA sentences handed to the outputs.", {"channel"})
                     .counter({channel_})),
      crcFailures_(registry
                       .counterFamily("marlowen_crc_failures_total",
                                      "Received frames dropped because their CRC failed.", {"channel"})
                       .counter({channel_})),
      messages_(registry.counterFamily("marlowen_messages_total", "AIS messages decoded, by message type.",
                                       {"channel", "type"})),
      signalLevel_(registry.gaugeFamily("marlowen_signal_level_dbfs",
                                        "Signal level of the last sentence, dB relative to full scale.",
                                        {"channel"})),
      noiseFloor_(registry.gaugeFamily("marlowen_noise_floor_dbfs",
                                       "Noise floor of the channel, dB relative to full scale.", {"channel"})) {}

void AisChannelMetrics::countSentence(const char* sentence) {
  sentences_.increment();
  const std::optional<unsigned> type = aisMessageTypeOf(sentence);
  if (!type) return;
  MetricCounter*& counter = messagesByType_[*type];
  // aisMessageTypeOf never returns more than 63, so the index stays inside the 64 slots; the label
  // is the type in decimal.
  if (counter == nullptr) counter = &messages_.counter({channel_, std::to_string(*type)});
  counter->increment();
}

void AisChannelMetrics::publishCrcFailures(uint64_t total) {
  // When the total falls below what was seen, nothing is added and the baseline drops to the new
  // total. With seen 10: total 13 adds 3, then total 5 adds nothing, then 7 adds 2.
  if (total > crcFailuresSeen_) crcFailures_.increment(total - crcFailuresSeen_);
  crcFailuresSeen_ = total;
}

void AisChannelMetrics::publishLevels(std::optional<double> signalDbfs, std::optional<double> noiseFloorDbfs) {
  // NaN is what a meter says before it has measured anything.
  if (signalDbfs && !std::isnan(*signalDbfs)) signalLevel_.gauge({channel_}).set(*signalDbfs);
  if (noiseFloorDbfs && !std::isnan(*noiseFloorDbfs)) noiseFloor_.gauge({channel_}).set(*noiseFloorDbfs);
}

std::optional<unsigned> aisMessageTypeOf(const char* sentence) {
  // !AIVDM,<count>,<number>,<id>,<channel>,<payload>,<fill>*<checksum>
  const char* field = sentence;
  // After the first comma the field is the fragment count, after the second the fragment number
  // (checked at commas == 1), and after the fifth the payload.
  for (int commas = 0; commas < 5; ++commas) {
    field = std::strchr(field, ',');
    if (field == nullptr) return std::nullopt;
    ++field;
    if (commas == 1 && std::strncmp(field, "1,", 2) != 0) return std::nullopt;  // not the first fragment
  }
  // Six-bit ASCII armouring: '0'..'W' and '`'..'w'.
  int value = static_cast<unsigned char>(*field) - 48;
  // Closes the gap between the two armouring ranges: '`' (96) gives 48, then 40, while 'W' (87)
  // gives 39.
  if (value > 40) value -= 8;
  if (value < 0 || value > 63) return std::nullopt;
  return static_cast<unsigned>(value);
}
