#pragma once
// What one scrape reads out of the registry: plain values, written out by
// writeMetricsText (MetricsText.h) and built by hand in its tests.

#include <string>
#include <utility>
#include <vector>

enum class MetricType { Counter, Gauge };

struct MetricSample {
  std::vector<std::string> labelValues;  // one per label name of the family, same order
  double value = 0;
};

struct MetricFamilySnapshot {
  std::string name;  // counters end in "_total"
  std::string help;
  MetricType type = MetricType::Counter;
  std::vector<std::string> labelNames;
  std::vector<MetricSample> samples;
};
