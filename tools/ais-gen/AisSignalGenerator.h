#pragma once
// Builds a recording of the two AIS channels as the dongle delivers them:
// 288,000 complex samples per second around 162 MHz, unsigned 8-bit I/Q.
//
// Each message becomes a GMSK burst (9,600 bit/s, BT 0.4, ±2,400 Hz) at
// −25 kHz (channel A) or +25 kHz (channel B) plus a frequency error, with a
// random carrier phase and start offset; complex white Gaussian noise covers
// the whole recording. The same seed and settings give the same bytes.

#include "AisMessage.h"

#include <complex>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct AisGenConfig {
  std::optional<double> snrDb = 30.0;  // Eb/N0 in dB; empty: no noise at all
  double noiseLsb = 4.0;               // noise standard deviation of I and of Q
  double freqErrorHz = 0.0;            // added to every burst
  double jitterBits = 1.0;             // burst start offset, uniform in [0, jitterBits) bits
  int trainingBits = 24;
  uint64_t seed = 1;
};

class AisSignalGenerator {
 public:
  static constexpr uint32_t kSampleRateHz = 288000;
  static constexpr uint32_t kCentreHz = 162000000;
  static constexpr int kSamplesPerBit = 30;  // 288,000 / 9,600
  static constexpr double kChannelOffsetHz = 25000.0;

  explicit AisSignalGenerator(const AisGenConfig& config);

  double amplitude() const { return amplitude_; }
  double noiseSigma() const { return noiseSigma_; }
  double seconds() const { return static_cast<double>(signal_.size()) / kSampleRateHz; }

  // Appends `seconds` without a burst (noise only).
  void addSilence(double seconds);
  // Appends one burst of the message (padded to whole bytes) on 'A' or 'B'.
  void addBurst(const AisBits& messageBits, char channel);

  // Adds the noise and converts to unsigned 8-bit I/Q (rounded, offset 128,
  // clipped to 0..255); `clipped` counts clipped values.
  std::vector<uint8_t> render(uint64_t* clipped = nullptr);

 private:
  std::vector<float> frequencyPulse() const;

  AisGenConfig config_;
  double amplitude_ = 100.0;
  double noiseSigma_ = 0.0;
  std::mt19937_64 random_;
  std::vector<std::complex<float>> signal_;
};

// Gaussian noise of the generator's kind, for long noise-only runs.
class AisNoiseSource {
 public:
  AisNoiseSource(double sigma, uint64_t seed) : sigma_(sigma), random_(seed) {}
  // Fills `count` bytes (I, Q, ...) with rounded, offset and clipped noise.
  void fill(uint8_t* bytes, std::size_t count);

 private:
  double sigma_;
  std::mt19937_64 random_;
};

// Standard normal value from two uniform draws (Box–Muller), identical on
// every platform for the same engine state.
double gaussian(std::mt19937_64& random);
double uniform01(std::mt19937_64& random);

// The sentences a receiver prints for messages sent in this order: message
// bits padded to whole bytes; types 1..27 of at most 424 bits only; each
// channel numbers its messages 0..9 on its own.
class ExpectedSentences {
 public:
  // Returns the sentences for this message (empty when a receiver drops it).
  std::vector<std::string> add(const AisBits& messageBits, char channel);

 private:
  int nextId_[2] = {0, 0};
};

// Picks the channel for message `index` by mode "sentence", "alternate", "A" or "B".
char chooseChannel(const std::string& mode, const AisMessage& message, std::size_t index);
