/*
 * Keeps one MetricFamily per name in a mutex-guarded std::map. counterFamily and gaugeFamily both
 * go through family(), which returns an existing entry after checking its type and label names, or
 * creates and stores a new one. collect() copies the family pointers under the lock, then
 * snapshots each family outside it. scrapeText() passes those snapshots to writeMetricsText.
 * Because the map is ordered, the scrape writes families in name order.
 */
#include "MetricsRegistry.h"

#include <stdexcept>

#include "MetricsText.h"

MetricFamily& MetricsRegistry::counterFamily(const std::string& name, const std::string& help,
                                             const std::vector<std::string>& labelNames) {
  return family(name, help, MetricType::Counter, labelNames);
}

MetricFamily& MetricsRegistry::gaugeFamily(const std::string& name, const std::string& help,
                                           const std::vector<std::string>& labelNames) {
  return family(name, help, MetricType::Gauge, labelNames);
}

MetricFamily& MetricsRegistry::family(const std::string& name, const std::string& help, MetricType type,
                                      const std::vector<std::string>& labelNames) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = families_.find(name);
  if (found != families_.end()) {
    const MetricFamily& existing = *found->second;
    // Help text is not compared, so a second caller with different help gets the first family with
    // its original help.
    if (existing.type() != type || existing.labelNames() != labelNames) {
      throw std::logic_error("metrics: " + name + " registered again with another type or other labels");
    }
    return *found->second;
  }
  // If constructing the family throws on an invalid name, nothing has been inserted yet, so the
  // map is left as it was.
  auto created = std::make_unique<MetricFamily>(name, help, type, labelNames);
  // The reference is taken before the unique_ptr moves into the map; only the pointer moves, so
  // the family keeps its address.
  MetricFamily& result = *created;
  families_.emplace(name, std::move(created));
  return result;
}

std::vector<MetricFamilySnapshot> MetricsRegistry::collect() const {
  std::vector<const MetricFamily*> families;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    families.reserve(families_.size());
    for (const auto& entry : families_) families.push_back(entry.second.get());
  }
  // Families are never removed, so they are read without the registry's
  // lock: a callback may register a family without deadlocking the scrape.
  std::vector<MetricFamilySnapshot> snapshots;
  snapshots.reserve(families.size());
  for (const MetricFamily* family : families) snapshots.push_back(family->collect());
  return snapshots;
}

std::string MetricsRegistry::scrapeText() const { return writeMetricsText(collect()); }

MetricsRegistry& metricsRegistry() {
  // A function-local static is built on the first call, and C++ makes that construction
  // thread-safe.
  static MetricsRegistry registry;
  return registry;
}
