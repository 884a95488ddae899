#include "AcarsSyncSearch.h"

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
  const unsigned bit = (kSyncBytes[k / 8] >> (k % 8)) & 1u;
  const float s = bit ? 1.0f : -1.0f;
  static const std::complex<float> quarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  return s * quarterTurns[k & 3];
}

void AcarsSyncSearch::reset() {
  prekeyMean_ = {};
  prekeyPower_ = 0.0f;
  armedUntil_ = -1;
  bestScore_ = 0.0f;
  bestGrid_ = -1;
}

float AcarsSyncSearch::correlate(int64_t grid) const {
  std::complex<float> sum{};
  float energy = 0.0f;
  for (int k = 0; k < kSyncBits; ++k) {
    const auto slot = static_cast<std::size_t>((grid - 2 * (kSyncBits - 1 - k)) % kHistory);
    sum += history_[slot] * std::conj(reference(k));
    energy += power_[slot];
  }
  if (energy <= 0.0f) return 0.0f;
  return std::norm(sum) / (static_cast<float>(kSyncBits) * energy);
}

bool AcarsSyncSearch::push(int64_t grid, std::complex<float> y, bool carrierPresent) {
  lastGrid_ = grid;
  const auto slot = static_cast<std::size_t>(grid % kHistory);
  history_[slot] = y;
  power_[slot] = std::norm(y);

  const std::complex<float> still = y * eighthTurns()[static_cast<std::size_t>(grid & 7)];
  prekeyMean_ += kPrekeySmoothing * (still - prekeyMean_);
  prekeyPower_ += kPrekeySmoothing * (std::norm(y) - prekeyPower_);
  if (carrierPresent && std::norm(prekeyMean_) > kPrekeyShare * prekeyPower_) armedUntil_ = grid + 2 * kArmBits;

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
    found_ = {bestGrid_, bestScore_};
    bestScore_ = 0.0f;
    bestGrid_ = -1;
    return true;
  }
  return false;
}
