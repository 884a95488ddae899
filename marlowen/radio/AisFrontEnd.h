#pragma once
// Channel front end of the AIS receiver: mixes one channel of the 288,000
// samples/s I/Q stream to zero frequency, decimates by 6 and FM-demodulates it
// into 16-bit frequency samples at 48,000 samples/s, handed on in blocks of
// 4,096. Runs on the channel's thread; no locking of its own.

#include <array>
#include <cstddef>
#include <cstdint>

// Receives each finished block of frequency samples.
class AisSampleSink {
 public:
  virtual void consumeSamples(const int16_t* samples, unsigned count) = 0;
  virtual ~AisSampleSink() = default;
};

class AisFrontEnd {
 public:
  static constexpr int kDecimation = 6;
  static constexpr unsigned kBlockSize = 4096;

  explicit AisFrontEnd(AisSampleSink* sink) : sink_(sink) {}

  // Oscillator step per input sample, (channel − centre) / rate × 2π.
  static float phaseIncrement(uint32_t channelHz, uint32_t centreHz, uint32_t sampleRateHz);
  void setPhaseIncrement(float increment) { increment_ = increment; }
  float phaseIncrement() const { return increment_; }

  // `values` holds count floats: I, Q, I, Q, ... (a trailing odd value is ignored).
  void process(const float* values, std::size_t count);

  // Back to the state of a new front end (oscillator phase, decimation sum,
  // discriminator history, partly filled block); the sink and the oscillator
  // step are kept.
  void reset();

 private:
  AisSampleSink* sink_;
  float phase_ = 0.0f;
  float increment_ = 0.0f;
  float accI_ = 0.0f;
  float accQ_ = 0.0f;
  int counter_ = 0;
  float prevI_ = 0.0f;
  float prevQ_ = 0.0f;
  unsigned fill_ = 0;
  std::array<int16_t, kBlockSize> block_{};
};
