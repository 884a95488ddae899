#pragma once
// One metric family: a name, its help text, its type and label names, and a
// series per set of label values.
//
// A series is either owned here (a MetricCounter or MetricGauge that event
// sites keep a reference to and update lock-free) or read at scrape time
// from a callback. Owned series live as long as the family, so a reference
// taken once at set-up stays valid; a callback stays registered while its
// MetricCallback handle lives, and once the handle is gone it is never
// called again (its removal waits for a scrape that is calling it).
//
// Creating series and scraping lock the family's mutex; updating an owned
// series does not. Callbacks run on the scraping thread, under that mutex:
// they must not touch the registry, and a handle must not be destroyed while
// holding a lock its callback takes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MetricCounter.h"
#include "MetricGauge.h"
#include "MetricSnapshot.h"

class MetricFamily;

// Keeps a callback series registered; movable, not copyable.
class MetricCallback {
 public:
  MetricCallback() = default;
  ~MetricCallback() { reset(); }
  MetricCallback(MetricCallback&& other) noexcept { *this = std::move(other); }
  MetricCallback& operator=(MetricCallback&& other) noexcept;
  MetricCallback(const MetricCallback&) = delete;
  MetricCallback& operator=(const MetricCallback&) = delete;

  // Unregisters now (no-op when empty).
  void reset();

 private:
  friend class MetricFamily;
  MetricCallback(MetricFamily* family, uint64_t id) : family_(family), id_(id) {}

  MetricFamily* family_ = nullptr;
  uint64_t id_ = 0;
};

class MetricFamily {
 public:
  // A value read at scrape time; nullopt leaves the series out of that scrape.
  using Reader = std::function<std::optional<double>()>;

  // Throws std::invalid_argument on an invalid name or label name, or a
  // counter whose name does not end in "_total".
  MetricFamily(std::string name, std::string help, MetricType type, std::vector<std::string> labelNames);
  MetricFamily(const MetricFamily&) = delete;
  MetricFamily& operator=(const MetricFamily&) = delete;

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  MetricType type() const { return type_; }
  const std::vector<std::string>& labelNames() const { return labelNames_; }

  // The owned series for these label values (one per label name), created
  // at the first call. Throws std::invalid_argument on a wrong number of
  // values, std::logic_error for the other type's series or a series that
  // is a callback.
  MetricCounter& counter(const std::vector<std::string>& labelValues = {});
  MetricGauge& gauge(const std::vector<std::string>& labelValues = {});

  // Registers a callback series; it replaces an earlier callback for the
  // same label values (whose handle then removes nothing). Throws like
  // counter() when an owned series has these label values.
  [[nodiscard]] MetricCallback addCallback(const std::vector<std::string>& labelValues, Reader reader);

  // Every series, in the order of their label values.
  MetricFamilySnapshot collect() const;

 private:
  friend class MetricCallback;

  struct Series {
    std::unique_ptr<MetricCounter> counter;
    std::unique_ptr<MetricGauge> gauge;
    Reader reader;
    uint64_t callbackId = 0;
  };

  void checkLabelCount(const std::vector<std::string>& labelValues) const;
  void removeCallback(uint64_t id);

  std::string name_;
  std::string help_;
  MetricType type_;
  std::vector<std::string> labelNames_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::string>, Series> series_;
  uint64_t nextCallbackId_ = 1;
};
