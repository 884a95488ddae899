#include "HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// The filter written out directly: output m after input 2m + 1, centred on
// input 2m − 18, zeros before the first input.
std::vector<std::complex<float>> reference(const HalfBandDecimator& h, const std::vector<std::complex<float>>& x) {
  // Negative indices read as zero, which models a filter that starts from an all-zero history.
  const auto at = [&](long i) { return i < 0 ? std::complex<float>() : x[static_cast<std::size_t>(i)]; };
  std::vector<std::complex<float>> y;
  // Output m exists once input 2m + 1 has arrived: 9001 inputs give outputs 0 to 4499, because 2 *
  // 4500 + 1 is not below 9001.
  for (long m = 0; 2 * m + 1 < static_cast<long>(x.size()); ++m) {
    std::complex<float> sum = 0.5f * at(2 * m - 18);
    for (int k = 0; k < HalfBandDecimator::kPairs; ++k) {
      // Pair tap k weights the two inputs 2k + 1 either side of the centre input 2m − 18.
      sum += h.pairTap(k) * (at(2 * m - 19 - 2 * k) + at(2 * m - 17 + 2 * k));
    }
    y.push_back(sum);
  }
  return y;
}

std::vector<std::complex<float>> run(HalfBandDecimator& h, const std::vector<std::complex<float>>& x,
                                     const std::vector<std::size_t>& pieces) {
  std::vector<std::complex<float>> y;
  std::vector<float> out(2 * HalfBandDecimator::kMaxInput + 4);
  std::size_t at = 0;
  for (std::size_t piece = 0; at < x.size(); ++piece) {
    // Piece sizes cycle; a size of 0 makes a call with no input, which must produce nothing while
    // the loop still moves to the next size.
    const std::size_t n = std::min(pieces[piece % pieces.size()], x.size() - at);
    std::vector<float> inI(n), inQ(n);
    for (std::size_t i = 0; i < n; ++i) {
      inI[i] = x[at + i].real();
      inQ[i] = x[at + i].imag();
    }
    const std::size_t produced = h.process(inI.data(), inQ.data(), n, out.data());
    for (std::size_t i = 0; i < produced; ++i) y.emplace_back(out[2 * i], out[2 * i + 1]);
    at += n;
  }
  return y;
}

// Output power of a unit complex tone at `hz` (input rate 50 kHz), in dB.
double responseDb(double hz) {
  HalfBandDecimator h;
  std::vector<std::complex<float>> x(4000);
  // A unit-magnitude complex tone; a negative hz rotates the other way, so both sides of the band
  // are tested.
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::polar(1.0f, static_cast<float>(2.0 * M_PI * hz * n / 50000.0));
  const auto y = run(h, x, {4000});
  double power = 0.0;
  // The first 100 outputs are skipped, so the start-up transient from the zero history does not
  // lower the average.
  for (std::size_t m = 100; m < y.size(); ++m) power += std::norm(y[m]);
  return 10.0 * std::log10(power / static_cast<double>(y.size() - 100));
}

}  // namespace

TEST(HalfBandDecimator, AnySplitOfTheInputGivesTheDirectFormula) {
  std::mt19937 rng(4);
  std::normal_distribution<float> noise;
  std::vector<std::complex<float>> x(9001);
  for (auto& v : x) v = {noise(rng), noise(rng)};
  HalfBandDecimator tapsOnly;
  const auto want = reference(tapsOnly, x);
  const std::vector<std::vector<std::size_t>> splits = {{4096}, {1}, {0, 3, 0, 2}, {7, 1, 1, 250}, {2}};
  for (const auto& pieces : splits) {
    HalfBandDecimator h;
    const auto got = run(h, x, pieces);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t m = 0; m < got.size(); ++m) {
      ASSERT_NEAR(got[m].real(), want[m].real(), 1e-4) << "output " << m << ", pieces of " << pieces[0];
      ASSERT_NEAR(got[m].imag(), want[m].imag(), 1e-4) << "output " << m << ", pieces of " << pieces[0];
    }
  }
}

TEST(HalfBandDecimator, KeepsTenKilohertzAndRemovesFifteenToTwentyFive) {
  // Up to 10 kHz the response must be within 0.02 dB of 0 dB; 25 kHz is half the 50 kHz input
  // rate.
  for (double hz : {0.0, 2400.0, -6000.0, 10000.0}) EXPECT_NEAR(responseDb(hz), 0.0, 0.02) << hz;
  for (double hz : {15000.0, -17500.0, 22600.0, 25000.0}) EXPECT_LT(responseDb(hz), -60.0) << hz;
}
