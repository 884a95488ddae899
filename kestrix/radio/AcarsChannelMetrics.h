#pragma once
// What the ACARS channels report to the program's metrics, all labelled with
// the channel's frequency ("freq", MHz with three decimals: "131.550"):
// blocks decoded by kind, blocks lost to a failed block check, and the
// signal level and noise floor.

#include <cstdint>
#include <optional>
#include <string>

#include "MetricsRegistry.h"

// "131.550" for 131550000.
std::string acarsFrequencyLabel(uint32_t frequencyHz);

// Registers the families, so a scrape shows them before any channel has
// anything to say.
void registerAcarsChannelMetrics(MetricsRegistry& registry = metricsRegistry());

// The counter of blocks on this channel that failed their block check (after
// correction where the decoder corrects); taken once by each decoder.
MetricCounter& acarsCrcFailureCounter(uint32_t frequencyHz, MetricsRegistry& registry = metricsRegistry());

// Counts one block decoded from the radio on this channel: a downlink (air
// to ground) or an uplink.
void countAcarsBlockDecoded(uint32_t frequencyHz, bool downlink, MetricsRegistry& registry = metricsRegistry());

// The level of the last message's signal and the channel's noise floor, both
// dB relative to full scale; a value not known (nullopt or NaN) is not
// published.
void publishAcarsChannelLevels(uint32_t frequencyHz, std::optional<double> signalDbfs,
                               std::optional<double> noiseFloorDbfs, MetricsRegistry& registry = metricsRegistry());
