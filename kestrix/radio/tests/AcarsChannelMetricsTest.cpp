/*
 * Checks the ACARS channel metrics helpers: the MHz label of a frequency, and the exact
 * Prometheus-style text a registry scrapes after blocks and CRC failures are counted and levels
 * are published per channel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AcarsChannelMetrics.h"

namespace {

TEST(AcarsChannelMetricsTest, FrequencyLabelIsMhzWithThreeDecimals) {
  // Hertz become MHz with three decimals, so 136,975,500 shows as 136.975 and the last 500 Hz does
  // not appear.
  const std::pair<uint32_t, const char*> cases[] = {
      {131550000, "131.550"}, {131725000, "131.725"}, {129125000, "129.125"}, {136975500, "136.975"}, {0, "0.000"}};
  for (const auto& [hz, text] : cases) EXPECT_EQ(acarsFrequencyLabel(hz), text) << hz;
}

TEST(AcarsChannelMetricsTest, CountsByChannelAndKindAndPublishesOnlyKnownLevels) {
  MetricsRegistry registry;
  registerAcarsChannelMetrics(registry);
  countAcarsBlockDecoded(131550000, true, registry);
  countAcarsBlockDecoded(131550000, true, registry);
  countAcarsBlockDecoded(131550000, false, registry);
  acarsCrcFailureCounter(131725000, registry).increment();
  // NaN and nullopt levels are left out, so only 131.550's signal level and 131.725's noise floor
  // appear in the scrape.
  publishAcarsChannelLevels(131550000, -31.5, std::nan(""), registry);
  publishAcarsChannelLevels(131725000, std::nullopt, -88.0, registry);
  // true counts as downlink and false as uplink, giving 2 and 1. Each family carries its HELP and
  // TYPE lines, and -88.0 prints as -88.
  EXPECT_EQ(registry.scrapeText(),
            "# HELP kestrix_crc_failures_total ACARS blocks dropped because their block check (CRC, parity) failed.\n"
            "# TYPE kestrix_crc_failures_total counter\n"
            "kestrix_crc_failures_total{freq=\"131.725\"} 1\n"
            "# HELP kestrix_messages_decoded_total ACARS blocks decoded from the radio, by channel and kind "
            "(downlink, uplink).\n"
            "# TYPE kestrix_messages_decoded_total counter\n"
            "kestrix_messages_decoded_total{freq=\"131.550\",kind=\"downlink\"} 2\n"
            "kestrix_messages_decoded_total{freq=\"131.550\",kind=\"uplink\"} 1\n"
            "# HELP kestrix_noise_floor_dbfs Noise floor of the channel, dB relative to full scale.\n"
            "# TYPE kestrix_noise_floor_dbfs gauge\n"
            "kestrix_noise_floor_dbfs{freq=\"131.725\"} -88\n"
            "# HELP kestrix_signal_level_dbfs Signal level of the channel's last message, dB relative to full scale.\n"
            "# TYPE kestrix_signal_level_dbfs gauge\n"
            "kestrix_signal_level_dbfs{freq=\"131.550\"} -31.5\n");
}

}  // namespace
