/*
 * Keeps a ring of the last 80 grid samples and their powers, watches for the pre-key with a
 * de-rotated running mean, and while armed correlates one sample per bit against the sync
 * reference. The best score above the threshold is held and reported two grid steps after its
 * peak, once the next bit has not beaten it. reset() clears the pre-key averages, arming and held
 * peak but keeps the ring and found().
 */
#include "AcarsSyncSearch.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr uint8_t kSyncBytes[5] = {0xAB, 0x2A, 0x16, 0x16, 0x01};  // '+' '*' SYN SYN SOH, odd parity

// e^{−jπg/4}: undoes the pre-key's eighth of a turn per grid step.
const std::array<std::complex<float>, 8>& eighthTurns() {
  constexpr float h = 0.70710678118654752f;
  static const std::array<std::complex<float>, 8> turns{{{1, 0}, {h, -h}, {0, -1}, {-h, -h}, {-1, 0}, {-h, h},
                                                         {0, 1}, {h, h}}};
  return turns;
}

}  // namespace

AcarsSyncSearch::AcarsSyncSearch() = default;

std::complex<float> AcarsSyncSearch::reference(int k) {
  static const std::array<std::complex<float>, kSyncBits> table = [] {
    std::array<std::complex<float>, kSyncBits> r{};
    const std::complex<float> quarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < kSyncBits; ++i) {
      // Bits are taken lowest first within each byte and turned by j^i: bit 0 gives ±1, bit 1 ±j,
      // bit 2 ∓1.
      const unsigned bit = (kSyncBytes[i / 8] >> (i % 8)) & 1u;
      r[static_cast<std::size_t>(i)] = (bit ? 1.0f : -1.0f) * quarterTurns[i & 3];
    }
    return r;
  }();
  return table[static_cast<std::size_t>(k)];
}

void AcarsSyncSearch::reset() {
  prekeyMean_ = {};
  prekeyPower_ = 0.0f;
  armedUntil_ = -1;
  bestScore_ = 0.0f;
  bestGrid_ = -1;
}

float AcarsSyncSearch::correlate(int64_t grid) const {
  float sumRe = 0.0f;
  float sumIm = 0.0f;
  float energy = 0.0f;
  // Starts 78 grid steps back and takes every second slot, ending at `grid` itself: grid 100 uses
  // slots 22, 24, … 98, 0, … 20.
  auto slot = static_cast<int>((grid - 2 * (kSyncBits - 1)) % kHistory);
  for (int k = 0; k < kSyncBits; ++k) {
    const std::complex<float> y = history_[static_cast<std::size_t>(slot)];
    const std::complex<float> r = reference(k);
    // Real and imaginary parts of y·conj(r).
    sumRe += y.real() * r.real() + y.imag() * r.imag();
    sumIm += y.imag() * r.real() - y.real() * r.imag();
    energy += power_[static_cast<std::size_t>(slot)];
    slot += 2;
    if (slot >= kHistory) slot -= kHistory;
  }
  if (energy <= 0.0f) return 0.0f;
  // With |r| = 1 over the same 40 samples as the energy, the score cannot exceed 1.
  return (sumRe * sumRe + sumIm * sumIm) / (static_cast<float>(kSyncBits) * energy);
}

bool AcarsSyncSearch::push(int64_t grid, std::complex<float> y, bool carrierPresent) {
  lastGrid_ = grid;
  // A non-finite sample is replaced by zero before it reaches the ring and the averages.
  if (!std::isfinite(y.real()) || !std::isfinite(y.imag())) y = {};  // keeps the running averages usable
  // Writing slot grid mod 80 overwrites the sample from 80 steps earlier.
  const auto slot = static_cast<std::size_t>(grid % kHistory);
  history_[slot] = y;
  power_[slot] = std::norm(y);

  // Turning back by grid mod 8 eighths makes a steady pre-key phasor stand still.
  const std::complex<float> turn = eighthTurns()[static_cast<std::size_t>(grid & 7)];
  const float stillRe = y.real() * turn.real() - y.imag() * turn.imag();
  const float stillIm = y.real() * turn.imag() + y.imag() * turn.real();
  prekeyMean_ += kPrekeySmoothing * (std::complex<float>(stillRe, stillIm) - prekeyMean_);
  prekeyPower_ += kPrekeySmoothing * (power_[slot] - prekeyPower_);
  // Each pre-key sample while a carrier is present pushes arming out to 192 grid steps, 96 bits,
  // ahead.
  if (carrierPresent && std::norm(prekeyMean_) > kPrekeyShare * prekeyPower_) armedUntil_ = grid + 2 * kArmBits;

  // Only after 80 grid samples, so the correlation never reads slots that have not been filled
  // yet.
  if (grid < armedUntil_ && grid >= kHistory) {
    const float score = correlate(grid);
    if (score > kSyncThreshold && score > bestScore_) {
      bestScore_ = score;
      bestGrid_ = grid;
    }
  }
  // A peak is taken once the two grid samples after it (the next bit) have
  // not beaten it.
  if (bestGrid_ >= 0 && grid >= bestGrid_ + 2) {
    // The reported grid is the peak itself, two steps before the call that returns true; clearing
    // the held peak lets the next sync be found.
    found_ = {bestGrid_, bestScore_};
    bestScore_ = 0.0f;
    bestGrid_ = -1;
    return true;
  }
  return false;
}
