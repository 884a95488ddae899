#pragma once
#include <cstddef>

// The consumer at the end of one channel: receives each finished block of
// channel output samples on the channel's own thread.
class SdrDecoder {
 public:
  virtual void consume(const float* samples, unsigned count) = 0;
  virtual ~SdrDecoder() = default;
};
