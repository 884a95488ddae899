#include "CoherentMskDemodulator.h"

#include <array>
#include <cmath>

namespace {

// j^{−k} for k mod 4.
const std::array<std::complex<float>, 4> kInverseQuarterTurns{{{1, 0}, {0, -1}, {-1, 0}, {0, 1}}};

float signOf(float x) { return x > 0.0f ? 1.0f : -1.0f; }

}  // namespace

CoherentMskDemodulator::CoherentMskDemodulator(MskBitListener* listener) : listener_(listener) {}

void CoherentMskDemodulator::process(const float* audio, const uint8_t* carrierPresent, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    filter_.push(audio[n], carrierPresent[n] != 0);
    if (tracking_) {
      runBits();
    } else {
      runGrid();
    }
  }
}

void CoherentMskDemodulator::runGrid() {
  while (!tracking_ && filter_.ready(gridTime_)) {
    const std::complex<float> y = filter_.at(gridTime_);
    const bool found = sync_.push(gridIndex_, y, filter_.carrierAt(gridTime_));
    gridTime_ += kBitSamples / 2.0;
    ++gridIndex_;
    if (found) startBlock();
  }
}

std::complex<float> CoherentMskDemodulator::correlateSync(double lastBitTime) const {
  std::complex<float> sum{};
  for (int k = 0; k < AcarsSyncSearch::kSyncBits; ++k) {
    const double t = lastBitTime - (AcarsSyncSearch::kSyncBits - 1 - k) * kBitSamples;
    sum += filter_.at(t) * std::conj(AcarsSyncSearch::reference(k));
  }
  return sum;
}

void CoherentMskDemodulator::startBlock() {
  // The grid instant of the last sync bit, then the clock refined around it:
  // the correlation is taken every eighth of a bit up to half a bit on either
  // side (noise can make a grid instant next to the nearest one win).
  const int64_t back = gridIndex_ - sync_.found().grid;
  const double peak = gridTime_ - static_cast<double>(back) * kBitSamples / 2.0;
  if (!filter_.kept(peak - AcarsSyncSearch::kSyncBits * kBitSamples - kBitSamples)) return;
  constexpr int kSteps = 4;  // eighths of a bit on either side
  const double step = kBitSamples / 8.0;
  std::array<float, 2 * kSteps + 1> size{};
  int best = kSteps;
  for (int i = 0; i <= 2 * kSteps; ++i) {
    size[static_cast<std::size_t>(i)] = std::abs(correlateSync(peak + (i - kSteps) * step));
    if (size[static_cast<std::size_t>(i)] > size[static_cast<std::size_t>(best)]) best = i;
  }
  double offset = (best - kSteps) * step;
  if (best > 0 && best < 2 * kSteps) {
    const float a = size[static_cast<std::size_t>(best - 1)];
    const float b = size[static_cast<std::size_t>(best)];
    const float c = size[static_cast<std::size_t>(best + 1)];
    const float curvature = a - 2.0f * b + c;
    if (curvature < 0.0f) offset += 0.5 * static_cast<double>((a - c) / curvature) * step;
  }
  const double lastSyncBit = peak + offset;
  const std::complex<float> c = correlateSync(lastSyncBit);
  const float magnitude = std::abs(c);
  if (!(magnitude > 0.0f)) return;
  reference_ = c / magnitude;
  amplitude_ = magnitude / AcarsSyncSearch::kSyncBits;
  bitTime_ = lastSyncBit + kBitSamples;
  bitIndex_ = AcarsSyncSearch::kSyncBits;
  softBefore_ = softLast_ = 0.0f;
  crossLast_ = 0.0f;
  tracking_ = true;
  ++syncs_;
  listener_->onSync();
}

void CoherentMskDemodulator::endBlock() {
  tracking_ = false;
  sync_.reset();
  // The grid goes on from here.
  while (gridTime_ < bitTime_) {
    gridTime_ += kBitSamples / 2.0;
    ++gridIndex_;
  }
}

void CoherentMskDemodulator::runBits() {
  while (tracking_ && filter_.ready(bitTime_)) {
    if (!filter_.carrierAt(bitTime_)) {
      listener_->onLoss();
      endBlock();
      return;
    }
    const std::complex<float> r =
        filter_.at(bitTime_) * std::conj(reference_) * kInverseQuarterTurns[static_cast<std::size_t>(bitIndex_ & 3)];
    // A reading that is not a number (no channelizer makes one) counts as
    // nothing, so that it cannot reach the loops and the clock.
    const bool usable = std::isfinite(r.real()) && std::isfinite(r.imag());
    const float soft = usable ? r.real() : 0.0f;
    const float cross = usable ? r.imag() : 0.0f;
    const float scale = 1.0f / amplitude_;

    // Phase: the other axis of a decided bit holds sin(error) plus the
    // neighbours' tails, which cancel on average.
    const float phaseError = signOf(soft) * cross * scale;
    reference_ *= std::complex<float>(1.0f, kPhaseGain * phaseError);
    reference_ /= std::abs(reference_);

    // Timing: bit k − 1's other axis is the midpoint between bits k − 2 and k
    // on that axis (where bit k − 2 counts negated); late sampling makes it
    // lean towards their common sign.
    if (bitIndex_ >= AcarsSyncSearch::kSyncBits + 2) {
      const float timingError = crossLast_ * (signOf(softBefore_) + signOf(soft)) * scale;
      bitTime_ -= kTimingGain * timingError * kBitSamples;
    }
    amplitude_ += kAmplitudeSmoothing * (std::fabs(soft) - amplitude_);
    softBefore_ = softLast_;
    softLast_ = soft;
    crossLast_ = cross;

    bitTime_ += kBitSamples;
    ++bitIndex_;
    if (!listener_->onBit(soft > 0.0f ? 1u : 0u, std::fabs(soft) * scale)) endBlock();
  }
}
