#pragma once
// The series every output of a program reports (a TCP server, a TCP or UDP
// client, a message broker), labelled with the output's name ("feed"):
//   <prefix>_output_records_total          records handed to the output
//   <prefix>_output_records_dropped_total  records it dropped (backlog full)
//   <prefix>_output_clients                connections it writes to now
// Thread-safe; the series live on after the output is gone.

#include <cstddef>
#include <cstdint>
#include <string>

#include "MetricsRegistry.h"

class OutputFeedMetrics {
 public:
  // `prefix`: the program's name ("kestrix", "marlowen").
  OutputFeedMetrics(const std::string& prefix, const std::string& feed, MetricsRegistry& registry = metricsRegistry());

  void countSent(uint64_t records = 1) { sent_.increment(records); }
  void countDropped(uint64_t records = 1) { dropped_.increment(records); }
  void setClients(std::size_t clients) { clients_.set(static_cast<double>(clients)); }

 private:
  MetricCounter& sent_;
  MetricCounter& dropped_;
  MetricGauge& clients_;
};
