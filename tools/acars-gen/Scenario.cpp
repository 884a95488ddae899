/*
 * Builds a fixed schedule from the config and the message list. Each message gets its channels
 * (given, or the next channel in turn), a start time and one Transmission per channel at the
 * scenario's amplitude. Together these fix the recording length. A single mt19937_64 seeded from
 * config.seed supplies the carrier phases, the optional audio phases and the random gaps, in that
 * order per message. The same seed and messages therefore give the same schedule, and any change
 * to the draw order shifts every later value. renderer() hands the finished transmissions to a
 * RecordingRenderer.
 */
#include "Scenario.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "ChannelPlan.h"

namespace acarsgen {

namespace {
constexpr double kBitRate = 2400.0;
}

double SignalLevel::amplitude(double noiseSigma, double depth) const {
  switch (kind) {
    case Kind::Amplitude:
      return value;
    case Kind::EbN0Db:
      // Eb/N0 case, solved for A from the header formula. At 20 dB with σ = 5 and M = 0.9: 100 · 4
      // · 25 · 2400 / 1.4e6 ≈ 17.14, whose square root ≈ 4.14, and dividing by 0.9 gives A ≈ 4.60.
      return std::sqrt(std::pow(10.0, value / 10.0) * 4.0 * noiseSigma * noiseSigma * kBitRate / kSampleRateHz) /
             depth;
    case Kind::CnrDb:
      // C/N case, which does not depend on depth. At 20 dB with σ = 5: 100 · 2 · 25 · 2400 / 1.4e6
      // ≈ 8.57, so A ≈ 2.93.
      return std::sqrt(std::pow(10.0, value / 10.0) * 2.0 * noiseSigma * noiseSigma * kBitRate / kSampleRateHz);
  }
  // Reached only for a kind outside the three listed, in which case value is taken as an
  // amplitude.
  return value;
}

double SignalLevel::ebn0Db(double amplitude, double noiseSigma, double depth) {
  const double am = amplitude * depth;
  // This is the inverse of the Eb/N0 case in amplitude().
  return 10.0 * std::log10(am * am * kSampleRateHz / (4.0 * noiseSigma * noiseSigma * kBitRate));
}

uint32_t planCentre(std::vector<uint32_t> channelsHz) {
  std::sort(channelsHz.begin(), channelsHz.end());
  // Any warnings the channel plan produces are collected here and dropped.
  std::ostringstream warnings;  // the receiver warns; the generator just follows
  return computeCentreFrequency(channelsHz, warnings);
}

Scenario::Scenario(const ScenarioConfig& config, const std::vector<MessageSpec>& messages) : config_(config) {
  if (config.channelsHz.empty()) throw std::invalid_argument("no channel given");
  // With no centre given, the generator uses the same centre the receiver's channel plan would
  // pick.
  centreHz_ = config.centreHz != 0 ? config.centreHz : planCentre(config.channelsHz);
  amplitude_ = config.level.amplitude(config.noiseSigma, config.depth);

  std::mt19937_64 rng(config.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double cursor = config.leadSeconds;
  double end = cursor;
  std::size_t nextChannel = 0;

  for (const MessageSpec& spec : messages) {
    ScheduledMessage scheduled;
    scheduled.spec = spec;
    scheduled.channelsHz = spec.channelsHz;
    if (scheduled.channelsHz.empty()) {
      scheduled.channelsHz.push_back(config.channelsHz[nextChannel]);
      // The round robin advances only for messages without their own channels.
      nextChannel = (nextChannel + 1) % config.channelsHz.size();
    }
    for (uint32_t f : scheduled.channelsHz) {
      if (std::find(config.channelsHz.begin(), config.channelsHz.end(), f) == config.channelsHz.end()) {
        throw std::invalid_argument("message channel " + std::to_string(f) + " Hz is not in the channel list");
      }
    }
    const std::vector<uint8_t> bytes = encodeTransmission(spec.block, config.prekeyChars);
    scheduled.startSeconds = spec.startSeconds.value_or(cursor);
    for (uint32_t f : scheduled.channelsHz) {
      TransmissionParams p;
      p.startSeconds = scheduled.startSeconds;
      // The subtraction is done in signed 64-bit, so channels below the centre get negative
      // offsets; for example, 131550000 − 131725000 gives −175000 Hz.
      p.offsetHz = static_cast<double>(static_cast<int64_t>(f) - static_cast<int64_t>(centreHz_)) +
                   config.carrierOffsetHz;
      // levelDb is in amplitude dB; for example, −6 dB multiplies A by about 0.501.
      p.amplitude = spec.levelDb == 0.0 ? amplitude_ : amplitude_ * std::pow(10.0, spec.levelDb / 20.0);
      p.depth = config.depth;
      p.carrierPhase = 2.0 * M_PI * unit(rng);
      p.audioPhase = config.randomAudioPhase ? 2.0 * M_PI * unit(rng) : config.audioPhase;
      transmissions_.emplace_back(bytes, p, kSampleRateHz);
    }
    // Every transmission of this message shares the same bytes and start, so the last one's end
    // holds for all of them.
    scheduled.endSeconds = transmissions_.back().endSeconds();
    // The gap is gap·(0.5 + u) with u in [0, 1); for example, a gap of 0.5 and u = 0.2 give 0.35
    // s.
    const double gap = config.randomGap ? config.gapSeconds * (0.5 + unit(rng)) : config.gapSeconds;
    // The cursor never moves back, so a message with an explicit early start does not pull later
    // messages earlier.
    cursor = std::max(cursor, scheduled.endSeconds + gap);
    end = std::max(end, scheduled.endSeconds);
    messages_.push_back(std::move(scheduled));
  }
  const double duration = std::max(end + config.tailSeconds, config.minDurationSeconds);
  // Rounded up to whole samples; for example, 2.0 s gives 2,800,000.
  totalSamples_ = static_cast<uint64_t>(std::ceil(duration * kSampleRateHz));
}

RecordingRenderer Scenario::renderer() const {
  // The noise seed is derived from the scenario seed, so one seed fixes both the schedule and the
  // noise.
  return RecordingRenderer(transmissions_, totalSamples_, config_.noiseSigma, config_.seed ^ 0x5EEDull);
}

}  // namespace acarsgen
