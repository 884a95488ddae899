#pragma once
// The metric families of one program, and its scrape.
//
// Families are registered by name; asking again for a name returns the same
// family when type and label names agree (so every component may ask for the
// families it updates), and throws std::logic_error otherwise. Families live
// as long as the registry. Thread-safe throughout.
//
// The program's components use the process-wide registry (metricsRegistry()),
// which its /metrics answer reads; tests make their own.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MetricFamily.h"
#include "MetricSnapshot.h"

class MetricsRegistry {
 public:
  MetricsRegistry() = default;
  MetricsRegistry(const MetricsRegistry&) = delete;
  MetricsRegistry& operator=(const MetricsRegistry&) = delete;

  // Throws std::invalid_argument for invalid names (see MetricFamily).
  MetricFamily& counterFamily(const std::string& name, const std::string& help,
                              const std::vector<std::string>& labelNames = {});
  MetricFamily& gaugeFamily(const std::string& name, const std::string& help,
                            const std::vector<std::string>& labelNames = {});

  // Every family in name order, each with its series in label order.
  std::vector<MetricFamilySnapshot> collect() const;
  // collect() in the Prometheus text format.
  std::string scrapeText() const;

 private:
  MetricFamily& family(const std::string& name, const std::string& help, MetricType type,
                       const std::vector<std::string>& labelNames);

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<MetricFamily>> families_;
};

// The registry of this process.
MetricsRegistry& metricsRegistry();
