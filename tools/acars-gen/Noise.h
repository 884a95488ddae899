#pragma once
// Fast reproducible white Gaussian noise for long recordings.
//
// xoshiro256** supplies 64 random bits per call; each 16-bit quarter picks one
// entry of a 65,536-entry inverse-normal table (the midpoints of equal
// probability cells), so one generator call gives four normal values. The
// distribution is exact to 1/65,536 in probability and stops at ±4.3 σ, far
// beyond what an 8-bit ADC with σ of a few units resolves anyway.

#include <array>
#include <cstddef>
#include <cstdint>

namespace acarsgen {

class Xoshiro256 {
 public:
  explicit Xoshiro256(uint64_t seed);
  uint64_t next();
  double uniform();  // [0, 1)

 private:
  std::array<uint64_t, 4> s_{};
};

class GaussianNoise {
 public:
  explicit GaussianNoise(uint64_t seed);
  // Adds sigma × N(0,1) to each of `count` values.
  void add(float* values, std::size_t count, float sigma);
  float next();  // one N(0,1) value

 private:
  static const std::array<float, 65536>& table();
  Xoshiro256 rng_;
  uint64_t pending_ = 0;
  int pendingCount_ = 0;
};

}  // namespace acarsgen
