/*
 * Synthesises GMSK bursts into a complex float buffer and renders it as 8-bit I/Q. The constructor
 * derives burst amplitude and noise level from the configured Eb/N0. addSilence and addBurst
 * append to signal_ in call order, and each burst draws its start level, phase and start offset
 * from the shared engine. render then draws noise for every sample and quantises. All draws come
 * from one seeded engine in call order, so the same calls with the same config give the same
 * bytes.
 */
#include "AisSignalGenerator.h"

#include "AisFrame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeviationHz = 2400.0;  // modulation index 0.5
constexpr double kBt = 0.4;
constexpr int kMaxMessageBits = 424;

}  // namespace

// Takes the top 53 bits of the 64-bit draw and scales them by 2^-53, giving a value in [0, 1).
double uniform01(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0); }

double gaussian(std::mt19937_64& random) {
  double u1 = uniform01(random);
  const double u2 = uniform01(random);
  // Keeps u1 above zero so the logarithm stays finite.
  if (u1 < 1e-300) u1 = 1e-300;
  // Uses only the cosine branch of Box–Muller, so each value costs two draws.
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

AisSignalGenerator::AisSignalGenerator(const AisGenConfig& config) : config_(config), random_(config.seed) {
  if (!config_.snrDb) {
    amplitude_ = 100.0;
    noiseSigma_ = 0.0;
    return;
  }
  // Eb/N0 = 15 A² / σ² at 9,600 bit/s and 288,000 samples/s (complex noise
  // power 2σ² over the whole band).
  const double ebn0 = std::pow(10.0, *config_.snrDb / 10.0);
  noiseSigma_ = config_.noiseLsb;
  // Solves Eb/N0 = 15 A²/σ² for A. For example, 30 dB with σ 4 gives A = 4·√(1000/15) ≈ 32.7.
  amplitude_ = std::sqrt(ebn0 * noiseSigma_ * noiseSigma_ / 15.0);
  if (amplitude_ > 100.0) {
    // Keep the burst inside the 8-bit range; lower the noise instead.
    amplitude_ = 100.0;
    // For example, 50 dB with σ 4 would need A ≈ 327; A is held at 100 and σ drops to
    // 100·√(15/100000) ≈ 1.22.
    noiseSigma_ = amplitude_ * std::sqrt(15.0 / ebn0);
  }
}

void AisSignalGenerator::addSilence(double seconds) {
  // Negative durations add nothing, and a fractional sample is truncated.
  const auto samples = static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRateHz);
  signal_.resize(signal_.size() + samples, {0.0f, 0.0f});
}

std::vector<float> AisSignalGenerator::frequencyPulse() const {
  // Gaussian kernel with the time spread of a BT 0.4 filter, in samples.
  const double sigma = std::sqrt(std::log(2.0)) / (2.0 * kPi * kBt) * kSamplesPerBit;
  // Spans ±3.5σ: with σ ≈ 9.9 that is 35 samples each side, 71 taps.
  const int half = static_cast<int>(std::ceil(3.5 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * half + 1));
  double sum = 0.0;
  for (int i = -half; i <= half; ++i) {
    const double v = std::exp(-0.5 * (i / sigma) * (i / sigma));
    kernel[static_cast<std::size_t>(i + half)] = static_cast<float>(v);
    sum += v;
  }
  // Normalised to sum 1, so a held level of ±1 gives exactly ±2,400 Hz deviation.
  for (float& v : kernel) v = static_cast<float>(v / sum);
  return kernel;
}

void AisSignalGenerator::addBurst(const AisBits& messageBits, char channel) {
  const AisBits padded = padToBytes(messageBits);
  // Ramp-up and ramp-down hold the level (NRZI 1s) while the amplitude moves.
  AisBits bits(kAisRampBits, 1);
  const AisBits frame = frameBits(padded, config_.trainingBits);
  bits.insert(bits.end(), frame.begin(), frame.end());
  bits.insert(bits.end(), kAisRampBits, 1);
  // A random start level means both NRZI polarities occur across bursts.
  const auto levels = nrziLevels(bits, static_cast<uint8_t>(random_() & 1));

  const std::size_t length = levels.size() * kSamplesPerBit;
  std::vector<float> nrz(length);
  for (std::size_t i = 0; i < length; ++i) nrz[i] = levels[i / kSamplesPerBit] ? 1.0f : -1.0f;
  const std::vector<float> kernel = frequencyPulse();
  const int half = static_cast<int>(kernel.size() / 2);

  const double offset = (channel == 'A' ? -kChannelOffsetHz : kChannelOffsetHz) + config_.freqErrorHz;
  double phase = 2.0 * kPi * uniform01(random_);
  // Start offset is uniform in [0, jitterBits × 30) samples and is left as zeros ahead of the
  // burst.
  const auto jitter = static_cast<std::size_t>(uniform01(random_) * config_.jitterBits * kSamplesPerBit);
  const std::size_t start = signal_.size() + jitter;
  // Bursts are summed into the buffer with +=, so anything already in this range is kept.
  signal_.resize(start + length, {0.0f, 0.0f});

  const double rampLength = static_cast<double>(kAisRampBits * kSamplesPerBit);
  for (std::size_t i = 0; i < length; ++i) {
    double shaped = 0.0;
    for (int k = -half; k <= half; ++k) {
      const auto j = static_cast<std::ptrdiff_t>(i) + k;
      // Outside the burst the first or last level is repeated, so the filter sees no step at the
      // edges.
      const float v = j < 0 ? nrz.front() : (j >= static_cast<std::ptrdiff_t>(length) ? nrz.back() : nrz[static_cast<std::size_t>(j)]);
      shaped += kernel[static_cast<std::size_t>(k + half)] * v;
    }
    // Integrates instantaneous frequency: channel offset plus frequency error plus the shaped
    // deviation.
    phase += 2.0 * kPi * (offset + kDeviationHz * shaped) / kSampleRateHz;
    // One wrap per sample is enough, because a step of at most about 27.4 kHz at 288 kHz stays far
    // below π.
    if (phase > kPi) phase -= 2.0 * kPi;
    if (phase < -kPi) phase += 2.0 * kPi;
    double gain = 1.0;
    const double fromEnd = static_cast<double>(length - 1 - i);
    // Raised-cosine ramps cover 8 bits (240 samples) at each end; where both apply, the end ramp
    // wins.
    if (i < rampLength) gain = 0.5 - 0.5 * std::cos(kPi * i / rampLength);
    if (fromEnd < rampLength) gain = 0.5 - 0.5 * std::cos(kPi * fromEnd / rampLength);
    const double a = amplitude_ * gain;
    signal_[start + i] += std::complex<float>(static_cast<float>(a * std::cos(phase)), static_cast<float>(a * std::sin(phase)));
  }
}

std::vector<uint8_t> AisSignalGenerator::render(uint64_t* clipped) {
  std::vector<uint8_t> bytes(signal_.size() * 2);
  uint64_t clips = 0;
  auto convert = [&clips](double v) {
    const double r = std::nearbyint(v) + 128.0;
    // Counts a value as clipped when the rounded value plus 128 falls outside 0..255, before
    // clamping.
    if (r < 0.0 || r > 255.0) ++clips;
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
  };
  for (std::size_t i = 0; i < signal_.size(); ++i) {
    double re = signal_[i].real();
    double im = signal_[i].imag();
    // Noise is drawn here for every sample, silence included, in sample order.
    if (noiseSigma_ > 0.0) {
      re += noiseSigma_ * gaussian(random_);
      im += noiseSigma_ * gaussian(random_);
    }
    bytes[2 * i] = convert(re);
    bytes[2 * i + 1] = convert(im);
  }
  if (clipped != nullptr) *clipped = clips;
  return bytes;
}

void AisNoiseSource::fill(uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Same rounding, offset and clamping as render, without a clip count.
    const double r = std::nearbyint(sigma_ * gaussian(random_)) + 128.0;
    bytes[i] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
  }
}

std::vector<std::string> ExpectedSentences::add(const AisBits& messageBits, char channel) {
  const AisBits padded = padToBytes(messageBits);
  const int type = messageType(padded);
  // Returns nothing for types outside 1..27, more than 424 padded bits, or a channel other than A
  // or B.
  if (type < 1 || type > 27 || padded.size() > kMaxMessageBits || (channel != 'A' && channel != 'B')) return {};
  int& id = nextId_[channel == 'A' ? 0 : 1];
  auto sentences = encodeSentences(padded, channel, id);
  // Each channel's identifier cycles 0..9 and advances only for messages that produce sentences.
  id = (id + 1) % 10;
  return sentences;
}

char chooseChannel(const std::string& mode, const AisMessage& message, std::size_t index) {
  // A fixed channel wins. "sentence" uses the message's own channel when it has one; every other
  // case alternates, with even indexes on A and odd on B.
  if (mode == "A" || mode == "B") return mode[0];
  if (mode == "sentence" && (message.channel == 'A' || message.channel == 'B')) return message.channel;
  return index % 2 == 0 ? 'A' : 'B';
}
