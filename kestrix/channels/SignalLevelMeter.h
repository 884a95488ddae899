#pragma once
// Signal level and noise floor of one channel, from the samples its decoder
// receives.
//
// Sample power is summed in bins of 10 ms; the last kBins bins are kept, so a
// decoder can ask for the mean level over the span of the block it has just
// decoded. The noise floor follows the bin levels downwards quickly and
// upwards slowly (time constant about 20 s), so bursts of traffic hardly lift
// it. Levels are dB relative to full scale: a carrier whose amplitude is the
// full scale given at construction reads 0 dB.
//
// add*() and levelDb() belong to the channel thread; noiseFloorDb() may be
// read from any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

class SignalLevelMeter {
 public:
  static constexpr double kBinSeconds = 0.01;
  static constexpr std::size_t kBins = 256;   // 2.56 s of history
  static constexpr float kFloorFall = 0.1f;   // per bin below the floor
  static constexpr float kFloorRise = 0.0005f;  // per bin above it

  // `sampleRateHz` of the samples given; `fullScale` the amplitude that reads 0 dB.
  SignalLevelMeter(uint32_t sampleRateHz, float fullScale);

  // Magnitudes (an AM envelope), `count` of them.
  void addMagnitudes(const float* samples, std::size_t count);
  void addMagnitude(float sample) { addPower(sample * sample); }
  // Complex samples, I and Q interleaved: `count` pairs.
  void addComplex(const float* iq, std::size_t count);

  // Mean level over the last `seconds` (whole bins, at least one, at most the
  // history), dB full scale; nothing before the first bin is complete.
  std::optional<float> levelDb(double seconds) const;

  // The tracked noise floor, dB full scale; nothing before the first bin.
  std::optional<float> noiseFloorDb() const;

 private:
  void addPower(float power) {
    binSum_ += power;
    if (++binFill_ == binSamples_) closeBin();
  }
  void closeBin();
  float toDb(double meanPower) const;

  std::size_t binSamples_;
  double fullScalePower_;
  double binSum_ = 0.0;
  std::size_t binFill_ = 0;
  std::array<float, kBins> bins_{};  // mean power of each closed bin
  std::size_t next_ = 0;             // where the next closed bin goes
  std::size_t closed_ = 0;           // bins closed so far (saturates at kBins)
  float floorDb_ = 0.0f;             // channel thread's copy
  std::atomic<float> sharedFloorDb_;
  std::atomic<bool> hasFloor_{false};
};
