#include "CoherentAmDetector.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kExactEveryBlocks = 64;  // running sums are recomputed this often, so rounding cannot pile up
}

void CoherentAmDetector::retune() {
  frequency_ = estimator_.radiansPerSample();
  stepI_ = std::cos(frequency_);
  stepQ_ = std::sin(frequency_);
  const float size = std::sqrt(oscI_ * oscI_ + oscQ_ * oscQ_);
  oscI_ /= size;
  oscQ_ /= size;
}

void CoherentAmDetector::process(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kBlock - fill_, count - done);
    std::copy_n(iq + 2 * done, 2 * n, raw_.begin() + static_cast<long>(2 * fill_));
    run(iq + 2 * done, n, audio + done, carrierPresent + done);
    fill_ += n;
    done += n;
    if (fill_ < kBlock) continue;
    fill_ = 0;
    estimator_.addBlock(raw_.data());
    retune();
    std::copy(mixedI_.end() - kKeep, mixedI_.end(), mixedI_.begin());
    std::copy(mixedQ_.end() - kKeep, mixedQ_.end(), mixedQ_.begin());
    // Recomputed now and then, and at once after a value that is not a
    // number (no channelizer makes one) has passed.
    if (++blocksSinceExact_ == kExactEveryBlocks || !std::isfinite(sumI_ + sumQ_ + energy_)) {
      blocksSinceExact_ = 0;
      sumI_ = sumQ_ = energy_ = 0.0f;
      for (std::size_t k = 0; k < kKeep; ++k) {
        sumI_ += mixedI_[k];
        sumQ_ += mixedQ_[k];
        energy_ += mixedI_[k] * mixedI_[k] + mixedQ_[k] * mixedQ_[k];
      }
    }
  }
}

void CoherentAmDetector::run(const float* iq, std::size_t count, float* audio, uint8_t* carrierPresent) {
  float oscI = oscI_, oscQ = oscQ_;
  float sumI = sumI_, sumQ = sumQ_, energy = energy_;
  float gain = gain_;
  int below = belowShare_;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = kKeep + fill_ + k;  // index of this sample among the mixed ones
    // y = z·e^{−jθ}
    const float zI = iq[2 * k], zQ = iq[2 * k + 1];
    const float yI = zI * oscI + zQ * oscQ;
    const float yQ = zQ * oscI - zI * oscQ;
    const float nextI = oscI * stepI_ - oscQ * stepQ_;
    oscQ = oscI * stepQ_ + oscQ * stepI_;
    oscI = nextI;
    mixedI_[n] = yI;
    mixedQ_[n] = yQ;
    const float oldI = mixedI_[n - kWindow], oldQ = mixedQ_[n - kWindow];
    sumI += yI - oldI;
    sumQ += yQ - oldQ;
    energy += (yI * yI + yQ * yQ) - (oldI * oldI + oldQ * oldQ);

    const float power = sumI * sumI + sumQ * sumQ;
    const float floor = kWindow * std::max(energy, 1e-30f);
    below = power > kPresentShare * floor ? 0 : std::min(below + 1, kAbsentHold);
    carrierPresent[k] = below < kAbsentHold ? 1 : 0;
    // In-phase part of the window's centre over the carrier amplitude
    // |sum|/kWindow, minus the carrier; the floor keeps noise-only stretches
    // from blowing up. The inverse changes slowly and is renewed every few
    // samples.
    if ((n & (kGainEvery - 1)) == 0) gain = kWindow / std::max(power, 0.05f * floor);
    const std::size_t centre = n - kHalfWindow;
    audio[k] = (mixedI_[centre] * sumI + mixedQ_[centre] * sumQ) * gain - 1.0f;
  }
  oscI_ = oscI;
  oscQ_ = oscQ;
  sumI_ = sumI;
  sumQ_ = sumQ;
  energy_ = energy;
  gain_ = gain;
  belowShare_ = below;
}
