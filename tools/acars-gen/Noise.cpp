/*
 * Produces reproducible normal noise: a xoshiro256** generator seeded through SplitMix64 yields
 * 64-bit words, and a one-time 65,536-entry inverse-normal table turns each 16-bit quarter of a
 * word into one N(0,1) value. GaussianNoise keeps the unused quarters of the last word in pending_
 * and pendingCount_, and add consumes them before drawing new words. As a result, the values come
 * out in the same order whether they are taken one at a time or in blocks of any size.
 */
#include "Noise.h"

#include <cmath>

namespace acarsgen {

namespace {

// Each call advances the counter x and returns a mixed copy of it, so successive calls give
// unrelated words even for neighbouring seeds.
uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Only called with k of 7 or 45.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Inverse of the standard normal distribution function by bisection on erfc;
// only used to build the table once.
double inverseNormal(double p) {
  double lo = -10.0;
  double hi = 10.0;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

Xoshiro256::Xoshiro256(uint64_t seed) {
  // Each of the four state words is a successive splitmix output, starting from the seed.
  for (auto& word : s_) word = splitmix(seed);
}

uint64_t Xoshiro256::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// The top 53 bits scaled by 2^-53 give a multiple of 2^-53 in [0, 1).
double Xoshiro256::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

const std::array<float, 65536>& GaussianNoise::table() {
  static const std::array<float, 65536> values = [] {
    std::array<float, 65536> t{};
    // The table is symmetric: compute one half, mirror the other.
    for (std::size_t i = 0; i < 32768; ++i) {
      // Cell i holds the quantile at probability (i + 0.5)/65536; for example, i = 0 gives p ≈
      // 7.6e-6, about -4.3, so the table runs from the most negative value upward.
      const auto v = static_cast<float>(inverseNormal((static_cast<double>(i) + 0.5) / 65536.0));
      t[i] = v;
      t[65535 - i] = -v;
    }
    return t;
  }();
  return values;
}

// Calling table() here builds it during construction instead of on the first sample.
GaussianNoise::GaussianNoise(uint64_t seed) : rng_(seed) { table(); }

float GaussianNoise::next() {
  if (pendingCount_ == 0) {
    pending_ = rng_.next();
    pendingCount_ = 4;
  }
  // The lowest 16 bits are used first, so the four values from one word come out low quarter
  // first, the same order that add uses.
  const float v = table()[pending_ & 0xFFFF];
  pending_ >>= 16;
  --pendingCount_;
  return v;
}

void GaussianNoise::add(float* values, std::size_t count, float sigma) {
  const auto& t = table();
  std::size_t i = 0;
  // Leftover quarters from an earlier next() are used before any new word, which keeps the stream
  // independent of how calls are split.
  for (; i < count && pendingCount_ > 0; ++i) values[i] += sigma * next();
  for (; i + 4 <= count; i += 4) {
    const uint64_t r = rng_.next();
    values[i] += sigma * t[r & 0xFFFF];
    values[i + 1] += sigma * t[(r >> 16) & 0xFFFF];
    values[i + 2] += sigma * t[(r >> 32) & 0xFFFF];
    values[i + 3] += sigma * t[r >> 48];
  }
  for (; i < count; ++i) values[i] += sigma * next();
}

}  // namespace acarsgen
