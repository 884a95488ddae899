/*
 * Keeps four per-channel metrics for the ACARS decoder: decoded blocks by kind, blocks dropped at
 * the block check, and the last signal level and the noise floor as gauges. All four are labelled
 * by the channel frequency in MHz. Each helper asks the registry for its family by name and labels
 * on every call, and registerAcarsChannelMetrics() asks for all four up front.
 */
#include "AcarsChannelMetrics.h"

#include <cmath>
#include <cstdio>

namespace {

MetricFamily& decodedFamily(MetricsRegistry& registry) {
  return registry.counterFamily("kestrix_messages_decoded_total",
                                "ACARS blocks decoded from the radio, by channel and kind (downlink, uplink).",
                                {"freq", "kind"});
}

MetricFamily& crcFamily(MetricsRegistry& registry) {
  return registry.counterFamily("kestrix_crc_failures_total",
                                "ACARS blocks dropped because their block check (CRC, parity) failed.", {"freq"});
}

MetricFamily& levelFamily(MetricsRegistry& registry) {
  return registry.gaugeFamily("kestrix_signal_level_dbfs",
                              "Signal level of the channel's last message, dB relative to full scale.", {"freq"});
}

MetricFamily& noiseFamily(MetricsRegistry& registry) {
  return registry.gaugeFamily("kestrix_noise_floor_dbfs", "Noise floor of the channel, dB relative to full scale.",
                              {"freq"});
}

}  // namespace

std::string acarsFrequencyLabel(uint32_t frequencyHz) {
  char text[16];
  // Whole MHz, then kHz within the MHz: 131725000 becomes "131.725". Digits below 1 kHz are
  // dropped, so 131725500 gives the same label; the largest uint32 gives "4294.967", well within
  // 16 bytes.
  std::snprintf(text, sizeof text, "%u.%03u", frequencyHz / 1000000u, (frequencyHz / 1000u) % 1000u);
  return text;
}

void registerAcarsChannelMetrics(MetricsRegistry& registry) {
  decodedFamily(registry);
  crcFamily(registry);
  levelFamily(registry);
  noiseFamily(registry);
}

MetricCounter& acarsCrcFailureCounter(uint32_t frequencyHz, MetricsRegistry& registry) {
  // Returns the counter for one channel's label, so a caller can keep a reference to it.
  return crcFamily(registry).counter({acarsFrequencyLabel(frequencyHz)});
}

void countAcarsBlockDecoded(uint32_t frequencyHz, bool downlink, MetricsRegistry& registry) {
  // The kind label is "downlink" when the flag is set and "uplink" otherwise.
  decodedFamily(registry).counter({acarsFrequencyLabel(frequencyHz), downlink ? "downlink" : "uplink"}).increment();
}

void publishAcarsChannelLevels(uint32_t frequencyHz, std::optional<double> signalDbfs,
                               std::optional<double> noiseFloorDbfs, MetricsRegistry& registry) {
  const std::string freq = acarsFrequencyLabel(frequencyHz);
  // NaN is what a meter says before it has measured anything.
  if (signalDbfs && !std::isnan(*signalDbfs)) levelFamily(registry).gauge({freq}).set(*signalDbfs);
  if (noiseFloorDbfs && !std::isnan(*noiseFloorDbfs)) noiseFamily(registry).gauge({freq}).set(*noiseFloorDbfs);
}
