/*
 * Turns interleaved I, Q samples at 1.4 MS/s into filtered complex baseband for the decoder in two
 * stages. processSamples() sends each sample through one of two paths, both mixing with the same
 * cos/sin table and storing one sum per 28 inputs in sumsI_/sumsQ_. stepSample() takes one sample
 * at a time, to finish or start a partial block. sumBlock() takes a whole table-aligned block at
 * once. flush() then rotates those sums by the residual offset, runs them through the half-band
 * filter and packs the output into decoder blocks. tune() builds both oscillators and resets their
 * positions, so it comes before the first samples.
 */
#include "AcarsBasebandChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTableStepHz = 10000.0;  // 1.4 MHz / 140: offsets whose table repeats exactly

typedef float Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

AcarsBasebandChannel::AcarsBasebandChannel(uint32_t frequencyHz, std::unique_ptr<SdrDecoder> decoder)
    : SdrChannel(frequencyHz, std::move(decoder)),
      sumsI_(HalfBandDecimator::kMaxInput, 0.0f),
      sumsQ_(HalfBandDecimator::kMaxInput, 0.0f),
      filtered_(HalfBandDecimator::kMaxInput + 2, 0.0f),
      block_(2 * kBlockSamples, 0.0f) {}

void AcarsBasebandChannel::tune(uint32_t centreHz, uint32_t /*sampleRateHz*/) {
  // A signed 64-bit difference, so a channel below the centre gives a negative offset instead of
  // wrapping around.
  const double offsetHz = static_cast<double>(static_cast<int64_t>(frequencyHz()) - static_cast<int64_t>(centreHz));
  // Nearest multiple of 10 kHz; the rest stays within ±5 kHz. An offset of 123,400 Hz gives
  // 120,000 Hz here and a residual of 3,400 Hz.
  tableOffsetHz_ = kTableStepHz * std::round(offsetHz / kTableStepHz);
  residualOffsetHz_ = offsetHz - tableOffsetHz_;
  // Multiplying by e^{-j·angle} moves the channel down to zero.
  for (int k = 0; k < kTableLength; ++k) {
    const double angle = 2.0 * M_PI * tableOffsetHz_ * k / kInputRateHz;
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    cosPairs_[2 * k] = c;
    cosPairs_[2 * k + 1] = c;
    sinPairs_[2 * k] = s;
    sinPairs_[2 * k + 1] = s;
  }
  // Residual phase per 50 kS/s sample, negated to cancel the offset: 3,400 Hz gives
  // −2π·3400·28/1,400,000 ≈ −0.43 rad.
  rotationStepRadians_ = -2.0 * M_PI * residualOffsetHz_ * kDecimation / kInputRateHz;
  for (std::size_t k = 0; k < kRotationRun; ++k) {
    const double angle = rotationStepRadians_ * static_cast<double>(k);
    rotationStepsI_[k] = static_cast<float>(std::cos(angle) / kDecimation);
    rotationStepsQ_[k] = static_cast<float>(std::sin(angle) / kDecimation);
  }
  // Both oscillators restart at phase zero and any partly summed block is dropped, which keeps
  // tablePosition_ and blockFill_ in step.
  anchorI_ = 1.0f;
  anchorQ_ = 0.0f;
  rotationCount_ = 0;
  tablePosition_ = 0;
  blockFill_ = 0;
  accI_ = accQ_ = 0.0f;
}

void AcarsBasebandChannel::stepSample(float inI, float inQ) {
  const float c = cosPairs_[2 * tablePosition_];
  const float s = sinPairs_[2 * tablePosition_];
  // (I + jQ)·(c − js) = (I·c + Q·s) + j(Q·c − I·s)
  accI_ += c * inI + s * inQ;
  accQ_ += c * inQ - s * inI;
  // tablePosition_ advances together with blockFill_, so it is a multiple of 28 whenever a block
  // completes.
  tablePosition_ = tablePosition_ + 1 == kTableLength ? 0 : tablePosition_ + 1;
  if (++blockFill_ == kDecimation) {
    blockFill_ = 0;
    sumsI_[sumCount_] = accI_;
    sumsQ_[sumCount_] = accQ_;
    // Flushing as soon as the buffers are full keeps sumCount_ within kMaxInput, the most the
    // half-band filter takes per call.
    if (++sumCount_ == HalfBandDecimator::kMaxInput) flush();
    accI_ = accQ_ = 0.0f;
  }
}

void AcarsBasebandChannel::sumBlock(const float* values) {
  // Two samples (four floats) per vector. Summed separately, {I·c, Q·c} and
  // {I·s, Q·s} give the mixed sum (ΣI·c + ΣQ·s, ΣQ·c − ΣI·s) at the end, so
  // no lane is moved inside the loop; two accumulators of each keep the
  // dependency chains short.
  const float* cosines = cosPairs_.data() + 2 * tablePosition_;
  const float* sines = sinPairs_.data() + 2 * tablePosition_;
  Vec4 cosEven = {0, 0, 0, 0};
  Vec4 cosOdd = {0, 0, 0, 0};
  Vec4 sinEven = {0, 0, 0, 0};
  Vec4 sinOdd = {0, 0, 0, 0};
  for (int k = 0; k < 2 * kDecimation; k += 8) {
    const Vec4 x0 = load4(values + k);
    const Vec4 x1 = load4(values + k + 4);
    cosEven += x0 * load4(cosines + k);
    sinEven += x0 * load4(sines + k);
    cosOdd += x1 * load4(cosines + k + 4);
    sinOdd += x1 * load4(sines + k + 4);
  }
  const Vec4 c = cosEven + cosOdd;  // {ΣI·c, ΣQ·c} twice
  const Vec4 s = sinEven + sinOdd;  // {ΣI·s, ΣQ·s} twice
  // Starting from a multiple of 28, the position reaches at most exactly 140, so one comparison
  // wraps it.
  tablePosition_ += kDecimation;
  if (tablePosition_ == kTableLength) tablePosition_ = 0;
  sumsI_[sumCount_] = (c[0] + c[2]) + (s[1] + s[3]);
  sumsQ_[sumCount_] = (c[1] + c[3]) - (s[0] + s[2]);
  if (++sumCount_ == HalfBandDecimator::kMaxInput) flush();
}

void AcarsBasebandChannel::flush() {
  float* xI = sumsI_.data();
  float* xQ = sumsQ_.data();
  for (std::size_t n = 0; n < sumCount_;) {
    const std::size_t inRun = rotationCount_ % kRotationRun;
    if (inRun == 0) {
      // The anchor comes from the absolute sample count, reduced into ±π before the float
      // conversion, so rounding does not build up from run to run.
      const double angle = std::remainder(rotationStepRadians_ * static_cast<double>(rotationCount_), 2.0 * M_PI);
      anchorI_ = static_cast<float>(std::cos(angle));
      anchorQ_ = static_cast<float>(std::sin(angle));
    }
    // A run ends at the next anchor or at the last pending sum. With rotationCount_ 250 and 100
    // sums, the first run covers 6 samples and the next one starts with a fresh anchor.
    const std::size_t run = std::min(kRotationRun - inRun, sumCount_ - n);
    const float* stepI = rotationStepsI_.data() + inRun;
    const float* stepQ = rotationStepsQ_.data() + inRun;
    // x·anchor·step, four samples at a time
    const Vec4 aI = {anchorI_, anchorI_, anchorI_, anchorI_};
    const Vec4 aQ = {anchorQ_, anchorQ_, anchorQ_, anchorQ_};
    std::size_t k = 0;
    for (; k + 4 <= run; k += 4) {
      const Vec4 sI = load4(stepI + k), sQ = load4(stepQ + k);
      const Vec4 rI = aI * sI - aQ * sQ;
      const Vec4 rQ = aI * sQ + aQ * sI;
      const Vec4 vI = load4(xI + n + k), vQ = load4(xQ + n + k);
      const Vec4 outI = vI * rI - vQ * rQ;
      const Vec4 outQ = vI * rQ + vQ * rI;
      std::memcpy(xI + n + k, &outI, sizeof outI);
      std::memcpy(xQ + n + k, &outQ, sizeof outQ);
    }
    for (; k < run; ++k) {
      const float rI = anchorI_ * stepI[k] - anchorQ_ * stepQ[k];
      const float rQ = anchorI_ * stepQ[k] + anchorQ_ * stepI[k];
      const float vI = xI[n + k], vQ = xQ[n + k];
      xI[n + k] = vI * rI - vQ * rQ;
      xQ[n + k] = vI * rQ + vQ * rI;
    }
    n += run;
    rotationCount_ += run;
  }
  const std::size_t produced = halfBand_.process(xI, xQ, sumCount_, filtered_.data());
  sumCount_ = 0;
  // done and blockFill2_ count floats. Output that does not complete block_ stays there for the
  // next flush.
  for (std::size_t done = 0; done < 2 * produced;) {
    const std::size_t n = std::min(2 * produced - done, block_.size() - blockFill2_);
    std::copy_n(filtered_.begin() + static_cast<long>(done), n, block_.begin() + static_cast<long>(blockFill2_));
    done += n;
    blockFill2_ += n;
    if (blockFill2_ == block_.size()) {
      blockFill2_ = 0;
      if (decoder()) decoder()->consume(block_.data(), static_cast<unsigned>(block_.size()));
    }
  }
}

void AcarsBasebandChannel::processSamples(const float* values, std::size_t count) {
  const std::size_t samples = count / 2;  // a lone last value is not a sample
  std::size_t k = 0;
  while (blockFill_ != 0 && k < samples) {  // finish the block the previous buffer left open
    stepSample(values[2 * k], values[2 * k + 1]);
    ++k;
  }
  // 28 divides 140, so whole blocks always start on a table position that
  // leaves the block inside the table.
  for (; samples - k >= static_cast<std::size_t>(kDecimation); k += kDecimation) sumBlock(values + 2 * k);
  // Fewer than 28 remaining samples go one at a time, leaving blockFill_ open for the next buffer.
  for (; k < samples; ++k) stepSample(values[2 * k], values[2 * k + 1]);
  // Each buffer's sums are rotated and filtered at once rather than waiting for the sum buffers to
  // fill.
  flush();
}
