#pragma once
// Coherent MSK demodulator for ACARS audio (normalised, 25,000 samples/s, from
// CoherentAmDetector).
//
// Searching: the matched filter (MskMatchedFilter) is read every half bit on a
// free-running grid and AcarsSyncSearch looks for the pre-key and the sync.
// Its correlation peak gives the block's bit clock to within about a quarter
// bit; correlations every eighth of a bit up to half a bit either side, and a
// parabola through the best three, refine it to a small fraction of a bit,
// and the best correlation's angle is the symbol phase. Both the phase (which takes in the
// transmitter's audio phase and the polarity) and the clock come from the
// 40 sync bits themselves, so every audio phase is alike.
//
// Tracking: one filter reading per bit, at the bit boundary. The bit is the
// sign of the reading on its axis; the other axis drives a decision-directed
// phase loop and, as the midpoint between the bits before and after it on
// that axis, a Gardner timing detector. The block layer (MskBitListener) gets
// every bit with its reliability and says when the block is over; a lost
// carrier ends it too.

#include <complex>
#include <cstddef>
#include <cstdint>

#include "AcarsSyncSearch.h"
#include "MskBitListener.h"
#include "MskMatchedFilter.h"

class CoherentMskDemodulator {
 public:
  static constexpr double kBitSamples = MskMatchedFilter::kSamplesPerBit;
  static constexpr float kPhaseGain = 0.04f;    // radians per unit of normalised phase error, per bit
  static constexpr float kTimingGain = 0.03f;   // bits per unit of normalised timing error, per bit
  static constexpr float kAmplitudeSmoothing = 0.02f;

  explicit CoherentMskDemodulator(MskBitListener* listener);

  // `count` audio samples with their carrier flags.
  void process(const float* audio, const uint8_t* carrierPresent, std::size_t count);

  bool tracking() const { return tracking_; }
  // Diagnostics: syncs found, and the clock and phase of the current block.
  uint64_t syncCount() const { return syncs_; }
  float lastSyncScore() const { return sync_.found().score; }

 private:
  void runGrid();
  void runBits();
  void startBlock();
  void endBlock();
  std::complex<float> correlateSync(double lastBitTime) const;

  MskBitListener* listener_;
  MskMatchedFilter filter_;
  AcarsSyncSearch sync_;
  bool tracking_ = false;
  double gridTime_ = MskMatchedFilter::kTapsBefore + 1.0;  // first grid instant the ring can serve
  int64_t gridIndex_ = 0;

  double bitTime_ = 0.0;            // next bit boundary, in samples
  int64_t bitIndex_ = 0;            // k of the next bit (sync bits are 0 … 39)
  std::complex<float> reference_{1.0f, 0.0f};  // e^{jφ}
  float amplitude_ = 1.0f;          // mean |soft decision|
  float softBefore_ = 0.0f;         // soft decision of bit k − 2
  float softLast_ = 0.0f;           // of bit k − 1
  float crossLast_ = 0.0f;          // other-axis reading of bit k − 1
  uint64_t syncs_ = 0;
};
