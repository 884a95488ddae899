#include "HalfBandDecimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kBeta = 6.0;

typedef float Vec4 __attribute__((vector_size(16)));
typedef int Mask4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Modified Bessel function of the first kind, order 0 (Kaiser window).
double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

HalfBandDecimator::HalfBandDecimator() {
  const double half = 2.0 * kPairs;  // the window reaches zero one step past the outermost tap
  for (int k = 0; k < kPairs; ++k) {
    const int n = 2 * k + 1;
    const double sinc = std::sin(M_PI * n / 2.0) / (M_PI * n);
    const double ratio = static_cast<double>(n) / half;
    const double window = besselI0(kBeta * std::sqrt(1.0 - ratio * ratio)) / besselI0(kBeta);
    taps_[static_cast<std::size_t>(k)] = static_cast<float>(sinc * window);
  }
}

std::size_t HalfBandDecimator::process(const float* inI, const float* inQ, std::size_t count, float* out) {
  count = std::min(count, kMaxInput);
  std::size_t i = 0;
  if (nextIsOdd_ && count > 0) {
    oddI_[oddCount_] = inI[0];
    oddQ_[oddCount_++] = inQ[0];
    i = 1;
  }
  for (; i + 2 <= count; i += 2) {  // an even input, then an odd one
    evenI_[evenCount_] = inI[i];
    evenQ_[evenCount_++] = inQ[i];
    oddI_[oddCount_] = inI[i + 1];
    oddQ_[oddCount_++] = inQ[i + 1];
  }
  if (i < count) {  // a lone even input: the next call starts with its odd partner
    evenI_[evenCount_] = inI[i];
    evenQ_[evenCount_++] = inQ[i];
    nextIsOdd_ = true;
  } else if (count > 0) {
    nextIsOdd_ = false;
  }
  // y[m] needs odd samples m − 19 … m and the even sample m − 9.
  const int64_t end = oddBase_ + static_cast<int64_t>(oddCount_);  // outputs below this are due
  std::size_t produced = 0;
  int64_t m = nextOutput_;
#if !defined(__clang__)
  const Mask4 low = {0, 4, 1, 5};
  const Mask4 high = {2, 6, 3, 7};
#endif
  for (; m + 4 <= end; m += 4) {
    const auto o = static_cast<std::size_t>(m - oddBase_);
    const auto e = static_cast<std::size_t>(m - static_cast<int64_t>(kEvenKeep) - evenBase_);
    Vec4 sumI = 0.5f * load4(evenI_.data() + e);
    Vec4 sumQ = 0.5f * load4(evenQ_.data() + e);
    for (std::size_t k = 0; k < static_cast<std::size_t>(kPairs); ++k) {
      const float t = taps_[k];
      const std::size_t before = o - kOddKeep + (kPairs - 1 - k);  // odd index m − 10 − k
      const std::size_t after = o - kEvenKeep + k;                 // odd index m − 9 + k
      sumI += t * (load4(oddI_.data() + before) + load4(oddI_.data() + after));
      sumQ += t * (load4(oddQ_.data() + before) + load4(oddQ_.data() + after));
    }
#if defined(__clang__)  // clang names the same two-vector shuffle differently
    const Vec4 first = __builtin_shufflevector(sumI, sumQ, 0, 4, 1, 5);
    const Vec4 second = __builtin_shufflevector(sumI, sumQ, 2, 6, 3, 7);
#else
    const Vec4 first = __builtin_shuffle(sumI, sumQ, low);    // I0 Q0 I1 Q1
    const Vec4 second = __builtin_shuffle(sumI, sumQ, high);  // I2 Q2 I3 Q3
#endif
    std::memcpy(out + 2 * produced, &first, sizeof first);
    std::memcpy(out + 2 * produced + 4, &second, sizeof second);
    produced += 4;
  }
  for (; m < end; ++m) {
    const auto o = static_cast<std::size_t>(m - oddBase_);
    const auto e = static_cast<std::size_t>(m - static_cast<int64_t>(kEvenKeep) - evenBase_);
    float sumI = 0.5f * evenI_[e];
    float sumQ = 0.5f * evenQ_[e];
    for (std::size_t k = 0; k < static_cast<std::size_t>(kPairs); ++k) {
      const std::size_t before = o - kOddKeep + (kPairs - 1 - k);
      const std::size_t after = o - kEvenKeep + k;
      sumI += taps_[k] * (oddI_[before] + oddI_[after]);
      sumQ += taps_[k] * (oddQ_[before] + oddQ_[after]);
    }
    out[2 * produced] = sumI;
    out[2 * produced + 1] = sumQ;
    ++produced;
  }
  nextOutput_ = m;
  // Keep what the next outputs need: odd samples from m − 19, even from m − 9.
  const auto dropOdd = static_cast<std::size_t>(m - static_cast<int64_t>(kOddKeep) - oddBase_);
  const auto dropEven = static_cast<std::size_t>(m - static_cast<int64_t>(kEvenKeep) - evenBase_);
  std::copy(oddI_.begin() + dropOdd, oddI_.begin() + oddCount_, oddI_.begin());
  std::copy(oddQ_.begin() + dropOdd, oddQ_.begin() + oddCount_, oddQ_.begin());
  std::copy(evenI_.begin() + dropEven, evenI_.begin() + evenCount_, evenI_.begin());
  std::copy(evenQ_.begin() + dropEven, evenQ_.begin() + evenCount_, evenQ_.begin());
  oddCount_ -= dropOdd;
  evenCount_ -= dropEven;
  oddBase_ += static_cast<int64_t>(dropOdd);
  evenBase_ += static_cast<int64_t>(dropEven);
  return produced;
}
