/*
 * Checks a family's name and label names at construction, then hands out one series per
 * label-value vector: owned counters or gauges, or callback series tied to a MetricCallback
 * handle. Series sit in a std::map keyed by the whole vector, so collect visits them in
 * lexicographic order. Every lookup, creation, removal and scrape takes the one mutex. A handle
 * keeps only the family pointer and the callback id; resetting or destroying it calls
 * removeCallback, which finds the series by that id and erases it.
 */
#include "MetricFamily.h"

#include <stdexcept>
#include <utility>

#include "MetricsText.h"

// Self-assignment is skipped, since reset would unregister the very callback being kept. Otherwise
// our own registration is dropped first, and the source is emptied so that its destructor removes
// nothing.
MetricCallback& MetricCallback::operator=(MetricCallback&& other) noexcept {
  if (this != &other) {
    reset();
    family_ = std::exchange(other.family_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void MetricCallback::reset() {
  if (family_ != nullptr) family_->removeCallback(id_);
  family_ = nullptr;
  id_ = 0;
}

MetricFamily::MetricFamily(std::string name, std::string help, MetricType type, std::vector<std::string> labelNames)
    : name_(std::move(name)), help_(std::move(help)), type_(type), labelNames_(std::move(labelNames)) {
  if (!isValidMetricName(name_)) throw std::invalid_argument("metrics: invalid metric name \"" + name_ + "\"");
  // Six is the length of "_total", and the strict > rejects a name that is only "_total"; for
  // "frames_total" (12 characters) characters 6 to 11 are compared.
  const bool totalSuffix = name_.size() > 6 && name_.compare(name_.size() - 6, 6, "_total") == 0;
  if (type_ == MetricType::Counter && !totalSuffix) {
    throw std::invalid_argument("metrics: counter name \"" + name_ + "\" does not end in _total");
  }
  for (const std::string& label : labelNames_) {
    if (!isValidLabelName(label)) {
      throw std::invalid_argument("metrics: invalid label name \"" + label + "\" in " + name_);
    }
  }
}

void MetricFamily::checkLabelCount(const std::vector<std::string>& labelValues) const {
  if (labelValues.size() != labelNames_.size()) {
    throw std::invalid_argument("metrics: " + name_ + " takes " + std::to_string(labelNames_.size()) +
                                " label values, not " + std::to_string(labelValues.size()));
  }
}

MetricCounter& MetricFamily::counter(const std::vector<std::string>& labelValues) {
  checkLabelCount(labelValues);
  if (type_ != MetricType::Counter) throw std::logic_error("metrics: " + name_ + " is not a counter");
  std::lock_guard<std::mutex> guard(mutex_);
  // operator[] creates an empty series at the first use of these label values; later calls return
  // that same series.
  Series& series = series_[labelValues];
  if (series.reader) throw std::logic_error("metrics: a series of " + name_ + " is a callback");
  if (!series.counter) series.counter = std::make_unique<MetricCounter>();
  return *series.counter;
}

MetricGauge& MetricFamily::gauge(const std::vector<std::string>& labelValues) {
  checkLabelCount(labelValues);
  if (type_ != MetricType::Gauge) throw std::logic_error("metrics: " + name_ + " is not a gauge");
  std::lock_guard<std::mutex> guard(mutex_);
  Series& series = series_[labelValues];
  if (series.reader) throw std::logic_error("metrics: a series of " + name_ + " is a callback");
  if (!series.gauge) series.gauge = std::make_unique<MetricGauge>();
  return *series.gauge;
}

MetricCallback MetricFamily::addCallback(const std::vector<std::string>& labelValues, Reader reader) {
  checkLabelCount(labelValues);
  std::lock_guard<std::mutex> guard(mutex_);
  Series& series = series_[labelValues];
  if (series.counter || series.gauge) throw std::logic_error("metrics: a series of " + name_ + " is owned");
  series.reader = std::move(reader);
  // Ids start at 1 and only grow. A handle whose series was since given a newer callback holds an
  // older id, so removeCallback matches nothing for it.
  series.callbackId = nextCallbackId_++;
  return MetricCallback(this, series.callbackId);
}

void MetricFamily::removeCallback(uint64_t id) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A linear scan, because the map is keyed by label values, not by callback id.
  for (auto it = series_.begin(); it != series_.end(); ++it) {
    if (it->second.reader && it->second.callbackId == id) {
      series_.erase(it);
      return;
    }
  }
}

MetricFamilySnapshot MetricFamily::collect() const {
  // Name, help, type and label names are read before the lock; they are set in the constructor and
  // never change.
  MetricFamilySnapshot snapshot{name_, help_, type_, labelNames_, {}};
  std::lock_guard<std::mutex> guard(mutex_);
  snapshot.samples.reserve(series_.size());
  for (const auto& [labelValues, series] : series_) {
    std::optional<double> value;
    if (series.counter) {
      value = static_cast<double>(series.counter->value());
    } else if (series.gauge) {
      value = series.gauge->value();
    } else if (series.reader) {
      value = series.reader();
    }
    // A reader that returns nullopt, or a series holding none of the three, adds no sample to this
    // scrape.
    if (value) snapshot.samples.push_back({labelValues, *value});
  }
  return snapshot;
}
