#pragma once
// A monotonic counter of one labelled series. increment() is lock-free and
// may be called from any thread; value() reads it at scrape time.

#include <atomic>
#include <cstdint>

class MetricCounter {
 public:
  void increment(uint64_t by = 1) { value_.fetch_add(by, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};
