#pragma once
// Where a sample source delivers its stream: SdrDevice, which puts each
// buffer into its ring.

#include "SampleBuffer.h"

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // One buffer, on the source's streaming thread. The buffer is the source's
  // again once this returns; the call never throws.
  virtual void onSamples(const SampleBuffer& buffer) = 0;
};
