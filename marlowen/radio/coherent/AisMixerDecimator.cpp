#include "AisMixerDecimator.h"

#include <cassert>
#include <cmath>

using ais_coherent::mul;
using ais_coherent::renormalize;

void AisMixerDecimator::setPhaseIncrement(float increment) {
  increment_ = increment;
  for (int i = 0; i < kDecimation; ++i) {
    const double a = -static_cast<double>(increment) * i;
    const Complex phasor(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    mixTable_[i] = phasor;
    risingTable_[i] = phasor * static_cast<float>(i + 1);
    fallingTable_[i] = phasor * static_cast<float>(kDecimation - 1 - i);
  }
  const double step = -static_cast<double>(increment) * kDecimation;
  mixStep_ = Complex(static_cast<float>(std::cos(step)), static_cast<float>(std::sin(step)));
}

void AisMixerDecimator::reset() {
  mixPhasor_ = {1.0f, 0.0f};
  accumulator_ = {};
  fallingAccumulator_ = {};
  carried_ = {};
  counter_ = 0;
}

int AisMixerDecimator::process(const float* values, std::size_t count) {
  assert(count <= kMaxValuesPerCall);
  // A group of six adds to the next output with weights 1..6 (`rising`) and
  // to this one with 5..0 (`falling`), both mixed by the table: each output
  // weighs its two groups 1..6, 5..0.
  Complex rising = accumulator_;
  Complex falling = fallingAccumulator_;
  int counter = counter_;
  int outputs = 0;
  std::size_t i = 0;
  auto finishGroup = [&]() {
    const Complex out = mul(falling, mixPhasor_) + carried_;
    carried_ = mul(rising, mixPhasor_);
    mixPhasor_ = renormalize(mul(mixPhasor_, mixStep_));
    rising = {};
    falling = {};
    outRe_[outputs] = out.real();
    outIm_[outputs] = out.imag();
    ++outputs;
  };
  // Whole groups of six samples, straight through the tables.
  if (counter == 0) {
    for (; i + 2 * kDecimation <= count; i += 2 * kDecimation) {
      // The mixed samples' plain sum S and their sum weighted 0..5, W:
      // rising = W + S, falling = 5·S − W.
      float sr = 0.0f, si = 0.0f, wr = 0.0f, wi = 0.0f;
      for (int k = 0; k < kDecimation; ++k) {
        const float xr = values[i + 2 * k];
        const float xi = values[i + 2 * k + 1];
        const float yr = xr * mixTable_[k].real() - xi * mixTable_[k].imag();
        const float yi = xr * mixTable_[k].imag() + xi * mixTable_[k].real();
        sr += yr;
        si += yi;
        wr += static_cast<float>(k) * yr;
        wi += static_cast<float>(k) * yi;
      }
      rising = Complex(wr + sr, wi + si);
      falling = Complex(5.0f * sr - wr, 5.0f * si - wi);
      finishGroup();
    }
  }
  for (; i + 1 < count; i += 2) {
    const Complex x(values[i], values[i + 1]);
    rising += mul(x, risingTable_[counter]);
    falling += mul(x, fallingTable_[counter]);
    if (++counter < kDecimation) continue;
    counter = 0;
    finishGroup();
  }
  accumulator_ = rising;
  fallingAccumulator_ = falling;
  counter_ = counter;
  return outputs;
}
