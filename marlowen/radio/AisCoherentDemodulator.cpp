#include "AisCoherentDemodulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// Baseband power of a full-scale input (a complex sine of amplitude 128 at
// the channel's centre): the decimating triangle's weights add up to 36.
constexpr double kFullScalePower = (128.0 * 36.0) * (128.0 * 36.0);

float toDecibels(double power) {
  return power > 0.0 ? static_cast<float>(10.0 * std::log10(power / kFullScalePower))
                     : -std::numeric_limits<float>::infinity();
}

using Complex = std::complex<float>;

// Plain complex products: std::complex's operator* checks for infinities and
// NaNs through a library call, far slower than these four products.
inline Complex mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline Complex mulConj(Complex a, Complex b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}
inline Complex square(Complex a) {
  return {a.real() * a.real() - a.imag() * a.imag(), 2.0f * a.real() * a.imag()};
}

// |v| without std::abs's overflow-safe (and slower) hypot.
inline float magnitudeOf(Complex v) { return std::sqrt(v.real() * v.real() + v.imag() * v.imag()); }

// π/2-rotated BPSK: symbol k turned back by k·90° (k modulo 4).
inline Complex turnBack(Complex z, unsigned k) {
  switch (k & 3u) {
    case 0: return z;
    case 1: return {z.imag(), -z.real()};
    case 2: return -z;
    default: return {-z.imag(), z.real()};
  }
}

// Pulls a phasor that has drifted from unit length back (one Newton step).
inline Complex renormalize(Complex p) {
  const float n = p.real() * p.real() + p.imag() * p.imag();
  return p * (1.5f - 0.5f * n);
}

// A filter with symmetric taps over L (odd) samples x[0..L-1]: the two
// samples equally far from the centre share their tap, and two partial sums
// keep the chains of dependent additions short (this runs for every sample
// at 48 kS/s). The last sample comes as a value, not from x: when it was
// stored an instant ago, a load that took it together with its neighbour
// (as the vectorised pairs do) would stall until the store completed.
template <int L>
inline float symmetricFir(const float* taps, const float* x, float last) {
  static_assert(L % 2 == 1 && L >= 3, "the filter has a centre tap");
  constexpr int kHalf = L / 2;
  float a = taps[kHalf] * x[kHalf] + taps[0] * (x[0] + last);
  float b = 0.0f;
  for (int i = 1; i < kHalf; i += 2) {
    b += taps[i] * (x[i] + x[L - 1 - i]);
    if (i + 1 < kHalf) a += taps[i + 1] * (x[i + 1] + x[L - 2 - i]);
  }
  return a + b;
}

// Unit phasor in the direction of v (1 for 0).
inline Complex unit(Complex v) {
  const float m = magnitudeOf(v);
  return m > 0.0f ? v * (1.0f / m) : Complex(1.0f, 0.0f);
}

// The square root of a unit phasor with a positive real component.
inline Complex rootOfUnit(Complex v) {
  const Complex r = Complex(1.0f, 0.0f) + v;
  const float m = magnitudeOf(r);
  return m > 1e-6f ? r * (1.0f / m) : Complex(0.0f, 1.0f);
}

// Of the four fourth roots of q's direction, the one nearest to `near`.
Complex fourthRootNear(Complex q, Complex near) {
  Complex root = rootOfUnit(rootOfUnit(unit(q)));
  Complex best = root;
  float bestMatch = -2.0f;
  for (int m = 0; m < 4; ++m) {
    const float match = root.real() * near.real() + root.imag() * near.imag();
    if (match > bestMatch) {
      bestMatch = match;
      best = root;
    }
    root = Complex(-root.imag(), root.real());  // × j
  }
  return best;
}

// The fifth root of the unit phasor f nearest to `near` (Newton's method).
Complex fifthRootNear(Complex f, Complex near) {
  Complex p = near;
  for (int i = 0; i < 4; ++i) {
    const Complex p4 = square(square(p));
    const Complex p5 = mul(p4, p);
    const float n = p4.real() * p4.real() + p4.imag() * p4.imag();
    if (n == 0.0f) break;
    p -= mulConj(p5 - f, p4) * (1.0f / (5.0f * n));
  }
  return unit(p);
}

}  // namespace

std::vector<float> AisCoherentDemodulator::matchedFilterTaps() {
  // Half a sine over about one bit, for the estimators. A filter matched to
  // the whole GMSK pulse passes less noise, but its response one bit away is
  // so large that the squared symbols lose their sign; this one keeps the
  // neighbouring symbols small enough for both estimators below. The
  // decisions take the wider filter.
  std::vector<float> taps;
  for (int i = 0; i < kFilterLength; ++i) taps.push_back(static_cast<float>(std::sin(kPi * (i + 0.5) / kFilterLength)));
  return taps;
}

std::vector<float> AisCoherentDemodulator::decisionFilterTaps() {
  // A raised-cosine (sin²) window over about 2.7 bits: close to the main
  // Laurent pulse of the GMSK signal after the decimating filter, so it
  // passes less noise than the estimators' filter.
  std::vector<float> taps;
  for (int i = 0; i < kDecisionFilterLength; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / kDecisionFilterLength);
    taps.push_back(static_cast<float>(s * s));
  }
  return taps;
}

std::complex<float> AisCoherentDemodulator::trackedStep(Complex step, Complex turn) {
  const float length = magnitudeOf(turn);
  if (!(length > 0.0f)) return step;
  // The sine of the turn, a share of it per bit: at most kTrackGain / kTrackBits radians.
  const float angle = turn.imag() / length * (kTrackGain / kTrackBits);
  return unit(mul(step, Complex(1.0f, angle)));
}

AisCoherentDemodulator::Branch::Branch(char channel)
    : frames(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit) {}

void AisCoherentDemodulator::Branch::restartDetection() {
  frames.reset();
  derotation = {1.0f, 0.0f};
  step = {1.0f, 0.0f};
  frozen = false;
  raw.fill(Complex{});
  derotations.fill(Complex{});
  rawWide.fill(Complex{});
  symbols.fill(Complex{});
  squareSum = {};
  fill = 0;
  reference = {1.0f, 0.0f};
  trackedReference = {1.0f, 0.0f};
  sign1 = 0;
  sign2 = 0;
  recentSigns = 0;
  softStartErrors = -1;
  softStartBit = 0;
}

void AisCoherentDemodulator::Branch::reset() {
  restartDetection();
  lagTerms.fill(Complex{});
  lagSum = {};
  lagPos = 0;
  bitCount = 0;
}

AisCoherentDemodulator::AisCoherentDemodulator(char channel, AisFrameDecoder::SentenceCallback onSentence)
    :
      writer_(channel, std::move(onSentence)),
      repairer_(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit),
      noiseFloorDb_(std::numeric_limits<float>::quiet_NaN()) {
  repairer_.setWholeBytesOnly(true);
  repairer_.setFrameCallback([this](const uint8_t* bits, int count) {
    repaired_ = true;
    onFrame(bits, count);
  });
  const std::vector<float> taps = matchedFilterTaps();
  const std::vector<float> wideTaps = decisionFilterTaps();
  std::copy(taps.begin(), taps.end(), taps_.begin());
  std::copy(wideTaps.begin(), wideTaps.end(), wideTaps_.begin());
  branches_.reserve(kSamplesPerBit);
  for (int i = 0; i < kSamplesPerBit; ++i) {
    branches_.emplace_back(channel);
    branches_.back().frames.setFrameCallback([this](const uint8_t* bits, int count) { onFrame(bits, count); });
  }
  setPhaseIncrement(0.0f);
}

void AisCoherentDemodulator::setSentenceCallback(AisFrameDecoder::SentenceCallback onSentence) {
  writer_.setSentenceCallback(std::move(onSentence));
}

void AisCoherentDemodulator::setPhaseIncrement(float increment) {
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

void AisCoherentDemodulator::reset() {
  mixPhasor_ = {1.0f, 0.0f};
  accumulator_ = {};
  fallingAccumulator_ = {};
  carried_ = {};
  counter_ = 0;
  historyRe_.fill(0.0f);
  historyIm_.fill(0.0f);
  wideHistoryRe_.fill(0.0f);
  wideHistoryIm_.fill(0.0f);
  phasorHistory_.fill(Complex{});
  batchFill_ = 0;
  coarsePhasor_ = {1.0f, 0.0f};
  coarsePhasorStep_ = {1.0f, 0.0f};
  historyPos_ = 0;
  filtered_.fill(Complex{});
  filteredWide_.fill(Complex{});
  lag1_.fill(Complex{});
  lag1Sum_ = {};
  previousInput_ = {};
  ringPos_ = 0;
  phase_ = 0;
  for (Branch& b : branches_) b.reset();
  writer_.reset();
  sampleCount_ = 0;
  lastFrameBits_ = 0;
  lastFrameSample_ = 0;
  pending_ = {};
  repairDelay_ = 0;
  replayLag_ = 0;
  emittingFrameStart_ = 0;
  lastAcceptedFrameStart_ = 0;
  gateFloor_ = {};
  levelFloor_ = {};
  gatePower_ = 0.0f;
  levelPower_ = 0.0f;
  bitPower_ = 0.0f;
  blockFill_ = 0;
  gateBlocks_.fill(0.0f);
  levelBlocks_.fill(0.0f);
  blockIndex_ = 0;
  quietBlocks_ = 0;
  gateOpen_ = true;
  bitPowers_.fill(0.0f);
  bitTotal_ = 0;
  noiseFloorDb_.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

void AisCoherentDemodulator::process(const float* values, std::size_t count) {
  // Each output is a triangle of 11 input samples (two integrate-and-dump
  // sums of six in a row): its response is the square of one sum's, so the
  // other AIS channel 50 kHz away, which one sum leaves at about −21 dB
  // right next to 48 kHz (where it folds onto this channel), is down about
  // −42 dB. A group of six adds to the next output with weights 1..6
  // (`rising`) and to this one with 5..0 (`falling`), both mixed by the
  // table: each output weighs its two groups 1..6, 5..0.
  Complex rising = accumulator_;
  Complex falling = fallingAccumulator_;
  int counter = counter_;
  std::size_t i = 0;
  auto finishGroup = [this, &rising, &falling]() {
    const Complex out = mul(falling, mixPhasor_) + carried_;
    carried_ = mul(rising, mixPhasor_);
    mixPhasor_ = renormalize(mul(mixPhasor_, mixStep_));
    rising = {};
    falling = {};
    batchRe_[batchFill_] = out.real();
    batchIm_[batchFill_] = out.imag();
    if (++batchFill_ == kBatch) runBatch();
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
  runBatch();
}

void AisCoherentDemodulator::runBatch() {
  for (int i = 0; i < batchFill_; ++i) basebandSample(batchRe_[i], batchIm_[i]);
  batchFill_ = 0;
}

void AisCoherentDemodulator::basebandSample(float re, float im) {
  const Complex x(re, im);
  // Both filters over the last wideTaps_.size() samples (the taps are
  // symmetric; the short one sits at the window's centre).
  // The decision filter is narrower than an off-frequency signal's spectrum
  // needs, so its input is first turned back by the coarse carrier offset
  // (renewed once a bit) and its output turned forward again by the same
  // phasor at the window's centre: what is left of the offset is then the
  // sample phases' own business, as for the short filter.
  constexpr int m = kDecisionFilterLength;
  constexpr int n = kFilterLength;
  if (phase_ == 0) {
    const Complex coarse = unit(Complex(static_cast<float>(lag1Sum_.real()), static_cast<float>(lag1Sum_.imag())));
    // A sample phase locked to a training sequence knows the offset far
    // better: the fifth root of its step per bit, near the coarse estimate.
    Complex perSample = coarse;
    for (const Branch& b : branches_) {
      if (b.frozen) {
        perSample = fifthRootNear(b.step, coarse);
        break;
      }
    }
    coarsePhasorStep_ = std::conj(perSample);
  }
  coarsePhasor_ = renormalize(mul(coarsePhasor_, coarsePhasorStep_));
  const Complex xc = mul(x, coarsePhasor_);
  const int at = historyPos_;
  historyRe_[at] = historyRe_[at + m] = x.real();
  historyIm_[at] = historyIm_[at + m] = x.imag();
  wideHistoryRe_[at] = wideHistoryRe_[at + m] = xc.real();
  wideHistoryIm_[at] = wideHistoryIm_[at + m] = xc.imag();
  phasorHistory_[at] = coarsePhasor_;
  historyPos_ = at + 1 == m ? 0 : at + 1;
  // The window ends with this sample (xc).
  const float wre = symmetricFir<m>(wideTaps_.data(), wideHistoryRe_.data() + historyPos_, xc.real());
  const float wim = symmetricFir<m>(wideTaps_.data(), wideHistoryIm_.data() + historyPos_, xc.imag());
  const float* nr = historyRe_.data() + historyPos_ + (m - n) / 2;
  const float* ni = historyIm_.data() + historyPos_ + (m - n) / 2;
  const float zre = symmetricFir<n>(taps_.data(), nr, nr[n - 1]);
  const float zim = symmetricFir<n>(taps_.data(), ni, ni[n - 1]);
  // The phasor of the window's centre sample.
  const int centreSlot = (historyPos_ + (m - 1) / 2) % m;
  const Complex zw = mulConj(Complex(wre, wim), phasorHistory_[centreSlot]);
  const Complex z(zre, zim);

  // Coarse frequency: mean one-sample phase step over the window ending here,
  // taken before the channel filter, where the noise of neighbouring samples
  // is uncorrelated and so does not pull the estimate toward zero.
  constexpr int kW = kFrequencyWindow;
  const int pos = ringPos_;
  const Complex c1 = mulConj(x, previousInput_);
  previousInput_ = x;
  lag1Sum_ += std::complex<double>(c1) - std::complex<double>(lag1_[pos]);
  lag1_[pos] = c1;
  // This sample's branch gets the four-bit lag product of its own samples.
  const Complex lagTerm = mulConj(z, filtered_[(pos + kW - kLagSamples) % kW]);
  filtered_[pos] = z;
  filteredWide_[pos] = zw;
  // The sample at the window's centre is the one de-rotated and detected.
  const int centreAt = (pos + kW - kW / 2) % kW;
  ringPos_ = pos + 1 == kW ? 0 : pos + 1;

  ++sampleCount_;
  gatePower_ += zw.real() * zw.real() + zw.imag() * zw.imag();
  const float power = x.real() * x.real() + x.imag() * x.imag();
  levelPower_ += power;
  bitPower_ += power;
  if (gateOpen_) {
    Branch& branch = branches_[phase_];
    trackLag(branch, lagTerm.real(), lagTerm.imag());
    detectBit(branch, filtered_[centreAt], filteredWide_[centreAt]);
    ++bitsDetected_;
  }
  if (phase_ == kSamplesPerBit - 1) measureLevels();
  if (pending_.active && sampleCount_ >= pending_.due) runPendingRepair();
  phase_ = phase_ + 1 == kSamplesPerBit ? 0 : phase_ + 1;
}

Complex AisCoherentDemodulator::coarseStep() const {
  // e^{j·5·ω} of the coarse estimate, by powers (no angle needed).
  const Complex coarse = unit(Complex(static_cast<float>(lag1Sum_.real()), static_cast<float>(lag1Sum_.imag())));
  return mul(square(square(coarse)), coarse);
}

void AisCoherentDemodulator::measureLevels() {
  bitPowers_[bitTotal_ & (kLevelBits - 1)] = bitPower_ * (1.0f / kSamplesPerBit);
  ++bitTotal_;
  bitPower_ = 0.0f;
  blockFill_ += kSamplesPerBit;
  if (blockFill_ < kBlockSamples) return;
  gateBlocks_[blockIndex_] = gatePower_;
  levelBlocks_[blockIndex_] = levelPower_;
  blockIndex_ = blockIndex_ + 1 == kWindowBlocks ? 0 : blockIndex_ + 1;
  blockFill_ = 0;
  gatePower_ = 0.0f;
  levelPower_ = 0.0f;
  constexpr float kScale = 1.0f / (kBlockSamples * kWindowBlocks);
  float gateLevel = 0.0f;
  float level = 0.0f;
  for (int i = 0; i < kWindowBlocks; ++i) {
    gateLevel += gateBlocks_[i];
    level += levelBlocks_[i];
  }
  gateLevel *= kScale;
  level *= kScale;
  // The first window (and the filters' start) would set the floors too low.
  constexpr uint64_t kFirstWholeWindowBits = (kWindowBlocks + 1) * kBlockSamples / kSamplesPerBit;
  if (bitTotal_ < kFirstWholeWindowBits) return;
  // Compared with the floor before this block moves it.
  const bool loud = gateLevel > gateFloor_.floor() * kGateOpenRatio;
  gateFloor_.addBlock(gateLevel);
  levelFloor_.addBlock(level);
  noiseFloorDb_.store(toDecibels(levelFloor_.floor()), std::memory_order_relaxed);
  if (loud) {
    quietBlocks_ = 0;
    if (!gateOpen_) {
      gateOpen_ = true;
      restartBranches();
    }
    return;
  }
  if (!gateOpen_) return;
  ++quietBlocks_;
  const bool framing = std::any_of(branches_.begin(), branches_.end(), [](const Branch& b) {
    return b.frames.state() != AisFrameDecoder::State::kPreambleSearch;
  });
  if (quietBlocks_ >= kGateMaxQuietBlocks || (quietBlocks_ >= kGateHangBlocks && !framing)) gateOpen_ = false;
}

void AisCoherentDemodulator::restartBranches() {
  // Each sample phase's four-bit lag products of its last kLagBits bits,
  // again from the filter outputs still in the ring (the newest is the one
  // of the sample phase that runs next).
  constexpr int kW = kFrequencyWindow;
  for (int k = 0; k < kSamplesPerBit; ++k) {
    Branch& b = branches_[static_cast<std::size_t>((phase_ + 1 + k) % kSamplesPerBit)];
    b.restartDetection();
    b.lagSum = {};
    for (int bit = kLagBits - 1; bit >= 0; --bit) {
      // The sample `back` outputs before the next one.
      const int back = kSamplesPerBit * (bit + 1) - k;
      const int at = (ringPos_ + 2 * kW - back) % kW;
      const Complex term = mulConj(filtered_[at], filtered_[(at + kW - kLagSamples) % kW]);
      b.lagTerms[b.lagPos] = term;
      b.lagSum += std::complex<double>(term);
      b.lagPos = b.lagPos + 1 == kLagBits ? 0 : b.lagPos + 1;
    }
  }
}

void AisCoherentDemodulator::trackLag(Branch& b, float lagRe, float lagIm) {
  const Complex lagTerm(lagRe, lagIm);
  // Fine frequency, while no training sequence has been found: the four-bit
  // lag product over the last bits (up to half the frequency window ahead of
  // the sample detected now). Over a training sequence it is e^{j·4·ω}
  // exactly; the coarse estimate picks which of the four roots.
  b.lagSum += std::complex<double>(lagTerm) - std::complex<double>(b.lagTerms[b.lagPos]);
  b.lagTerms[b.lagPos] = lagTerm;
  b.lagPos = b.lagPos + 1 == kLagBits ? 0 : b.lagPos + 1;
}

void AisCoherentDemodulator::detectBit(Branch& b, const Complex& centre, const Complex& zWide) {
  Complex z = centre;
  // The estimate moves slowly: renewed every fourth bit.
  if (!b.frozen && (b.bitCount & 3u) == 0) {
    const Complex q(static_cast<float>(b.lagSum.real()), static_cast<float>(b.lagSum.imag()));
    b.step = fourthRootNear(q, coarseStep());
  }
  b.derotation = renormalize(mulConj(b.derotation, b.step));
  b.raw[b.bitCount & (kHistoryBits - 1)] = z;
  b.derotations[b.bitCount & (kHistoryBits - 1)] = b.derotation;
  b.rawWide[b.bitCount & (kHistoryBits - 1)] = zWide;
  z = mul(z, b.derotation);

  // π/2-rotated BPSK: turning symbol k back by k·90° leaves ± one carrier phase.
  const Complex y = turnBack(z, b.bitCount);
  ++b.bitCount;
  b.squareSum += std::complex<double>(square(y)) - std::complex<double>(square(b.symbols[b.fill]));
  b.symbols[b.fill] = y;
  b.fill = b.fill + 1 == kPhaseWindow ? 0 : b.fill + 1;

  // Carrier phase: half the angle of the summed squares, on the branch nearest
  // to the previous bit's (the sign of a square root is free). A symbol is
  // y = a·b[k] + j·c·(b[k+1] − b[k−1]); with this channel filter c is under
  // a/2, so y² has a positive real component whatever the data pattern.
  const std::complex<double> sum = b.squareSum;
  const Complex v(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
  // |v| + v points along the half angle; only directions matter from here
  // on (signs of products), so it is not scaled to unit length.
  const float vm = magnitudeOf(v);
  if (vm > 0.0f) {
    Complex r = Complex(vm + v.real(), v.imag());
    if (r == Complex{}) r = Complex(0.0f, vm);  // v = −|v|: the half angle is ±90°
    if (r.real() * b.reference.real() + r.imag() * b.reference.imag() < 0.0f) r = -r;
    b.reference = r;
  }
  // While locked: the reference's turn over the last bits is what is left of
  // the carrier offset; a share of it goes into the step.
  if (b.frozen && (b.bitCount & (kTrackBits - 1)) == 0) {
    const Complex turn = mulConj(b.reference, b.trackedReference);
    b.trackedReference = b.reference;
    b.step = trackedStep(b.step, turn);
  }
  const unsigned decided = b.bitCount - 1 - kPhaseHalfWindow;
  // The decision itself is taken on the decision filter's output (it passes
  // less noise; its larger pull from the neighbouring symbols lies across the
  // carrier phase, so it does not reach the in-phase component).
  const Complex yw = turnBack(
      mul(b.rawWide[decided & (kHistoryBits - 1)], b.derotations[decided & (kHistoryBits - 1)]), decided);
  const float inPhase = yw.real() * b.reference.real() + yw.imag() * b.reference.imag();
  const int sign = inPhase > 0.0f ? 1 : -1;
  const float referenceLength = magnitudeOf(b.reference);
  b.signs[decided & (kDecisionBits - 1)] = static_cast<int8_t>(sign);
  b.weights[decided & (kDecisionBits - 1)] = referenceLength > 0.0f ? std::fabs(inPhase) / referenceLength : 0.0f;
  // Frequency symbols are products of neighbouring signs; NRZI sends a 1 as
  // no change of frequency, i.e. equal signs two bits apart.
  const int bit = sign == b.sign2 ? 1 : 0;
  b.sign2 = b.sign1;
  b.sign1 = sign;
  b.recentSigns = (b.recentSigns << 1) | (sign > 0 ? 1u : 0u);
  const AisFrameDecoder::State before = b.frames.state();
  const unsigned crcFailures = b.frames.crcFailures();
  emittingFrameStart_ = b.frameStart;
  b.frames.decodeBit(bit);
  // Starts the framing missed (a wrong decision in the training sequence or
  // the flag): the signs match with one wrong. The same signs four bits
  // early match with two wrong, so one more wrong decision there can start a
  // frame too soon; a match as good within four bits of such a start moves
  // the start there.
  const AisFrameDecoder::State now = b.frames.state();
  const bool inFrame = now == AisFrameDecoder::State::kFrameData || now == AisFrameDecoder::State::kEndFlag;
  const bool afterSoftStart = inFrame && b.softStartErrors >= 0 && decided - b.softStartBit <= 4;
  bool softStart = false;
  int errors = 0;
  if ((!inFrame || afterSoftStart) && b.bitCount > kHistoryBits) {
    errors = trainingAndFlagErrors(b.recentSigns);
    softStart = errors <= (afterSoftStart ? b.softStartErrors : 1);
  }
  if (softStart) b.frames.startFrameAfterFlag();
  const AisFrameDecoder::State after = b.frames.state();
  if (softStart || (after == AisFrameDecoder::State::kFrameData && before != AisFrameDecoder::State::kFrameData)) {
    b.frameStart = decided + 1;
    b.softStartErrors = softStart ? errors : -1;  // -1: the framing found this start itself
    b.softStartBit = decided;
  }
  if (b.frames.crcFailures() != crcFailures &&
      !(framesAccepted_ != 0 && sameBurst(b.frameStart, lastAcceptedFrameStart_))) {
    // The other sample phases see the same burst end within a bit: only the
    // one with the surest decisions gets repaired, once they are all in.
    float sum = 0.0f;
    for (unsigned i = b.frameStart; i != decided + 1; ++i) sum += b.weights[i & (kDecisionBits - 1)];
    const float mean = sum / static_cast<float>(decided + 1 - b.frameStart);
    // A failure of another burst first settles the one pending.
    if (pending_.active && !sameBurst(b.frameStart, pending_.frameStart)) runPendingRepair();
    if (!pending_.active || mean > pending_.meanWeight) {
      pending_ = {true, static_cast<int>(&b - branches_.data()), decided, b.frameStart, mean, sampleCount_,
                  sampleCount_ + kRepairWaitSamples};
    }
  }
  if (after == AisFrameDecoder::State::kPreambleSearch) {
    b.frozen = false;
  } else if (softStart && !b.frozen) {
    lockToTraining(b, decided - 8);
  } else if (before == AisFrameDecoder::State::kPreambleSearch && !b.frozen && b.bitCount > kHistoryBits) {
    // The decision just made closed at least 15 alternations: the symbols
    // before it are the training sequence.
    lockToTraining(b, b.bitCount - 1 - kPhaseHalfWindow);
  }
}

int AisCoherentDemodulator::trainingAndFlagErrors(uint32_t recentSigns) {
  // The data bits before a frame: the training sequence's last 16 (0101...)
  // and the start flag 01111110. A data bit 1 is two equal symbol signs two
  // apart, so the signs follow from the bits up to one sign for the even and
  // one for the odd symbols; one wrong sign is one mismatch here (two wrong
  // data bits after the NRZI decoding, which the framing cannot pass).
  constexpr int kBits = 24;
  constexpr int kSigns = kBits + 2;
  constexpr uint32_t kExpected = [] {
    constexpr char kPattern[] = "010101010101010101111110";
    int signs[kSigns] = {1, 1};
    for (int j = 2; j < kSigns; ++j) signs[j] = kPattern[j - 2] == '1' ? signs[j - 2] : -signs[j - 2];
    uint32_t word = 0;
    for (int j = 0; j < kSigns; ++j) word = (word << 1) | (signs[j] > 0 ? 1u : 0u);
    return word;
  }();
  constexpr uint32_t kEven = 0x1555555u;  // bits 0, 2, ..., 24: 13 signs
  constexpr uint32_t kOdd = 0x2aaaaaau;   // bits 1, 3, ..., 25: 13 signs
  const uint32_t differ = (recentSigns ^ kExpected) & (kEven | kOdd);
  const int even = std::popcount(differ & kEven);
  const int odd = std::popcount(differ & kOdd);
  return std::min(even, 13 - even) + std::min(odd, 13 - odd);
}

void AisCoherentDemodulator::lockToTraining(Branch& b, unsigned last) {
  // The training sequence's frequency pattern repeats every four bits, so
  // z[k]·z*[k−4] is e^{j·4·ω} for any pulse shape and timing: 4·ω modulo 2π,
  // the offset modulo 2,400 Hz.
  constexpr unsigned kMask = kHistoryBits - 1;
  constexpr unsigned kProducts = 11;
  Complex q{};
  for (unsigned i = last - kProducts + 1; i <= last; ++i) q += mulConj(b.raw[i & kMask], b.raw[(i - 4) & kMask]);
  if (q == Complex{}) return;
  // Which root: the training's one-bit steps are ±90°, so the squared
  // one-bit products are −e^{j·2·ω}: ω modulo π, the offset modulo 4,800 Hz,
  // with the coarse estimate (good to well within ±2,400 Hz) picking the
  // branch. That is close enough to pick among the four.
  Complex q1{};
  for (unsigned i = last - kProducts - 2; i <= last; ++i) {
    q1 += square(mulConj(b.raw[i & kMask], b.raw[(i - 1) & kMask]));
  }
  Complex near = coarseStep();
  if (q1 != Complex{}) {
    const Complex half = rootOfUnit(unit(-q1));
    near = half.real() * near.real() + half.imag() * near.imag() >= 0.0f ? half : -half;
  }
  const Complex best = fourthRootNear(q, near);
  b.step = best;
  b.frozen = true;

  // De-rotate the phase window again with the new step, keeping the
  // de-rotation of the symbol decided now, so the decisions stay continuous.
  const unsigned newest = b.bitCount - 1;
  const unsigned centre = newest - kPhaseHalfWindow;
  b.squareSum = {};
  // Oldest symbol of the window first.
  const unsigned oldest = newest - (kPhaseWindow - 1);
  Complex d = b.derotations[centre & kMask];
  for (unsigned i = centre; i > oldest; --i) d = mul(d, best);  // back in time: undo the steps
  for (unsigned i = oldest; i <= newest; ++i) {
    const Complex y = turnBack(mul(b.raw[i & kMask], d), i);
    const int slot = static_cast<int>((b.fill + (i - oldest)) % kPhaseWindow);
    b.symbols[slot] = y;
    b.squareSum += std::complex<double>(square(y));
    b.derotations[i & kMask] = d;
    d = mulConj(d, best);
  }
  b.derotation = b.derotations[newest & kMask];

  // A reference that keeps the decision just made on the centre symbol, so
  // the signs on either side of the change agree (the old reference came
  // from symbols de-rotated another way and says nothing about the new sign).
  const Complex v(static_cast<float>(b.squareSum.real()), static_cast<float>(b.squareSum.imag()));
  const float vm = magnitudeOf(v);
  if (vm > 0.0f) {
    Complex r(vm + v.real(), v.imag());
    if (r == Complex{}) r = Complex(0.0f, vm);
    const Complex y = b.symbols[(b.fill + (centre - oldest)) % kPhaseWindow];
    const int sign = y.real() * r.real() + y.imag() * r.imag() > 0.0f ? 1 : -1;
    b.reference = sign == b.sign1 ? r : -r;
    b.trackedReference = b.reference;
  }
}

bool AisCoherentDemodulator::sameBurst(unsigned frameStartA, unsigned frameStartB) {
  // The sample phases count bits within one of each other.
  return frameStartA - frameStartB + 2 <= 4;
}

void AisCoherentDemodulator::runPendingRepair() {
  pending_.active = false;
  repairDelay_ = sampleCount_ - pending_.failedAt;
  repairFrame(branches_[static_cast<std::size_t>(pending_.branch)], pending_.frameStart, pending_.last);
}

bool AisCoherentDemodulator::replayFrame(const Branch& b, unsigned first, unsigned last, unsigned flipA,
                                         unsigned flipB) {
  // A clean training sequence and start flag, then the frame's data bits
  // from the (partly flipped) symbol decisions: NRZI 1 = equal signs two
  // symbols apart.
  repairer_.reset();
  for (int i = 0; i < 24; ++i) repairer_.decodeBit(i & 1);
  for (int bit : {0, 1, 1, 1, 1, 1, 1, 0}) repairer_.decodeBit(bit);
  auto signAt = [&](unsigned i) {
    const int s = b.signs[i & (kDecisionBits - 1)];
    return i == flipA || i == flipB ? -s : s;
  };
  repaired_ = false;
  for (unsigned i = first; i != last + 1 && !repaired_; ++i) {
    // A frame found here ended this long before the failed one: the copy
    // check in onFrame compares end times.
    replayLag_ = repairDelay_ + static_cast<uint64_t>(last - i) * kSamplesPerBit;
    repairer_.decodeBit(signAt(i) == signAt(i - 2) ? 1 : 0);
    if (repairer_.state() == AisFrameDecoder::State::kPreambleSearch) break;
  }
  replayLag_ = 0;
  return repaired_;
}

void AisCoherentDemodulator::repairFrame(const Branch& b, unsigned first, unsigned last) {
  // Symbols of the data and of the check sequence, not of the closing flag.
  constexpr unsigned kFlagSymbols = 8;
  // The decisions must still be in the ring.
  const unsigned newest = b.bitCount - 1 - kPhaseHalfWindow;
  if (last - first < kFlagSymbols + 16 || newest - first >= kDecisionBits - 4) return;
  std::array<unsigned, kRepairCandidates> weakest{};
  int found = 0;
  for (unsigned i = first; i != last - kFlagSymbols; ++i) {
    const float w = b.weights[i & (kDecisionBits - 1)];
    if (found < kRepairCandidates) {
      weakest[found++] = i;
    } else if (w < b.weights[weakest[kRepairCandidates - 1] & (kDecisionBits - 1)]) {
      weakest[kRepairCandidates - 1] = i;
    } else {
      continue;
    }
    // Keep the list sorted by weight, weakest first.
    for (int k = found - 1; k > 0; --k) {
      if (b.weights[weakest[k] & (kDecisionBits - 1)] >= b.weights[weakest[k - 1] & (kDecisionBits - 1)]) break;
      std::swap(weakest[k], weakest[k - 1]);
    }
  }
  const unsigned none = last + 1;
  for (int k = 0; k < found; ++k) {
    if (replayFrame(b, first, last, weakest[k], none)) {
      ++framesRepaired_;
      return;
    }
  }
  for (int k = 0; k < std::min(found, kRepairPairs); ++k) {
    for (int m = k + 1; m < std::min(found, kRepairPairs); ++m) {
      if (replayFrame(b, first, last, weakest[k], weakest[m])) {
        ++framesRepaired_;
        return;
      }
    }
  }
  ++framesLost_;
}

void AisCoherentDemodulator::onFrame(const uint8_t* bits, int count) {
  const uint64_t end = sampleCount_ - std::min(replayLag_, sampleCount_);
  const uint64_t distance = end > lastFrameSample_ ? end - lastFrameSample_ : lastFrameSample_ - end;
  if (count == lastFrameBits_ && distance < kSameBurstSamples &&
      std::equal(bits, bits + count, lastFrame_.begin())) {
    return;
  }
  if (count > AisFrameDecoder::kMaxMessageBits) return;  // longer than five slots
  // A frame of the burst whose repair is waiting: no repair needed (a
  // closing flag hit by noise had ended that frame early).
  if (replayLag_ == 0) {
    if (pending_.active && sameBurst(emittingFrameStart_, pending_.frameStart)) pending_.active = false;
    lastAcceptedFrameStart_ = emittingFrameStart_;
  }
  std::copy_n(bits, count, lastFrame_.begin());
  lastFrameBits_ = count;
  lastFrameSample_ = end;
  ++framesAccepted_;
  messageLevelDb_ = frameLevelDb(end, count);
  writer_.writeMessage(bits, count);
}

float AisCoherentDemodulator::frameLevelDb(uint64_t endSample, int messageBits) const {
  // A decision is taken this many samples after its symbol arrived: half the
  // frequency window, then half the phase window.
  constexpr uint64_t kDetectionLag = kFrequencyWindow / 2 + kPhaseHalfWindow * kSamplesPerBit;
  // The frame on the air: training sequence and start flag, data, check
  // sequence and closing flag (the stuffed bits left out).
  const uint64_t frameBits = static_cast<uint64_t>(messageBits) + 24 + 8 + 16 + 8;
  const uint64_t lastBit = (endSample > kDetectionLag ? endSample - kDetectionLag : 0) / kSamplesPerBit;
  const uint64_t firstBit = lastBit > frameBits ? lastBit - frameBits : 0;
  if (lastBit >= bitTotal_ || bitTotal_ - firstBit > kLevelBits || lastBit <= firstBit) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  double sum = 0.0;
  for (uint64_t i = firstBit; i < lastBit; ++i) sum += bitPowers_[i & (kLevelBits - 1)];
  return toDecibels(sum / static_cast<double>(lastBit - firstBit));
}


