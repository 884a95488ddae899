#pragma once
// The program-wide metrics of Kestrix: the families every scrape shows from
// the start, the device's buffer counters, and gauges read from the caches at
// scrape time (on the web server's thread).
//
// The components count into their own series where events happen (channels,
// processor, feeds); this adds what only the program knows about. Destroy it
// before the caches it watches go, or let them be: it holds weak pointers.

#include <memory>
#include <vector>

#include "MetricsRegistry.h"

class AircraftCache;

class KestrixMetrics {
 public:
  explicit KestrixMetrics(MetricsRegistry& registry = metricsRegistry());

  // Aircraft in the cache and messages in its store, read at each scrape.
  void watch(const std::shared_ptr<AircraftCache>& cache);

  MetricCounter& buffersReceived() { return buffersReceived_; }
  MetricCounter& buffersDropped() { return buffersDropped_; }

 private:
  MetricsRegistry& registry_;
  MetricCounter& buffersReceived_;
  MetricCounter& buffersDropped_;
  std::vector<MetricCallback> callbacks_;
};
