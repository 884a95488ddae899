#pragma once
// The one count of a decoder's blocks that failed their block check: kept by
// the decoder for its status (readable from any thread) and mirrored into the
// channel's metric when it has one, so both always tell the same number of
// the same events.

#include <cstdint>

#include "MetricCounter.h"

class FailedBlockCounter {
 public:
  // The channel's metric (may be null: not mirrored); it must outlive this.
  void setMetric(MetricCounter* metric) { metric_ = metric; }

  void count() {
    own_.increment();
    if (metric_ != nullptr) metric_->increment();
  }

  // Failures counted by this decoder so far.
  uint64_t value() const { return own_.value(); }

 private:
  MetricCounter own_;
  MetricCounter* metric_ = nullptr;
};
