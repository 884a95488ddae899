/*
 * Builds the three per-output series in the constructor. For each, it asks the registry for a
 * family with the single label "feed" and takes that feed's series. Two outputs with the same
 * prefix and feed therefore share the same counters and gauge. The held references stay valid
 * because the registry never removes families.
 */
#include "OutputFeedMetrics.h"

OutputFeedMetrics::OutputFeedMetrics(const std::string& prefix, const std::string& feed, MetricsRegistry& registry)
    : sent_(registry.counterFamily(prefix + "_output_records_total", "Records handed to each output.", {"feed"})
                .counter({feed})),
      dropped_(registry
                   .counterFamily(prefix + "_output_records_dropped_total",
                                  "Records each output dropped because its backlog was full.", {"feed"})
                   .counter({feed})),
      clients_(registry
                   .gaugeFamily(prefix + "_output_clients",
                                "Connections each output writes to: its TCP clients, or its own connection "
                                "(0 for UDP).",
                                {"feed"})
                   .gauge({feed})) {}
