#include "AcarsBasebandChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class Keep : public SdrDecoder {
 public:
  explicit Keep(std::vector<float>* out) : out_(out) {}
  void consume(const float* s, unsigned n) override { out_->insert(out_->end(), s, s + n); }

 private:
  std::vector<float>* out_;
};

// Interleaved I/Q at 1.4 MS/s of a complex tone `offsetHz` from the centre.
std::vector<float> tone(double offsetHz, double amp, std::size_t samples, double phase = 0.7) {
  std::vector<float> v(2 * samples);
  for (std::size_t n = 0; n < samples; ++n) {
    const double a = 2.0 * M_PI * offsetHz * static_cast<double>(n) / 1400000.0 + phase;
    v[2 * n] = static_cast<float>(amp * std::cos(a));
    v[2 * n + 1] = static_cast<float>(amp * std::sin(a));
  }
  return v;
}

std::vector<float> channelOutput(uint32_t channelHz, const std::vector<float>& in, std::size_t piece) {
  std::vector<float> out;
  AcarsBasebandChannel c(channelHz, std::make_unique<Keep>(&out));
  c.tune(131530000, 1400000);
  for (std::size_t at = 0; at < in.size(); at += piece) {
    c.processSamples(in.data() + at, std::min(piece, in.size() - at));
  }
  return out;
}

}  // namespace

// The carrier keeps its phase: a tone on the channel comes out as one still
// phasor of the tone's amplitude, also for channels off the table's 10 kHz
// grid (the 28-sample sum then sees them up to 5 kHz off its centre: at most
// 0.15 dB down).
TEST(AcarsBasebandChannel, ToneOnTheChannelIsAStillPhasor) {
  for (uint32_t channel : {131550000u, 131537500u, 131654321u}) {
    SCOPED_TRACE(channel);
    const auto out = channelOutput(channel, tone(static_cast<double>(channel) - 131530000.0, 40.0, 300000), 102400);
    ASSERT_GE(out.size(), 2u * AcarsBasebandChannel::kBlockSamples * 4);
    const float i0 = out[200], q0 = out[201];
    EXPECT_NEAR(std::hypot(i0, q0), 40.0, 0.7);
    for (std::size_t n = 100; n < out.size() / 2; n += 37) {
      ASSERT_NEAR(out[2 * n], i0, 0.05) << n;
      ASSERT_NEAR(out[2 * n + 1], q0, 0.05) << n;
    }
  }
}

TEST(AcarsBasebandChannel, NeighbourTwentyFiveKilohertzAwayIsRemoved) {
  const auto out = channelOutput(131550000, tone(45000.0, 40.0, 300000), 102400);
  double power = 0.0;
  for (std::size_t n = 100; n < out.size() / 2; ++n) power += out[2 * n] * out[2 * n] + out[2 * n + 1] * out[2 * n + 1];
  EXPECT_LT(10.0 * std::log10(power / static_cast<double>(out.size() / 2 - 100) / 1600.0), -60.0);
}

TEST(AcarsBasebandChannel, BufferSizesDoNotChangeTheOutput) {
  std::mt19937 rng(2);
  std::normal_distribution<float> noise(0.0f, 5.0f);
  std::vector<float> in = tone(20000.0, 3.0, 200000);
  for (float& v : in) v += noise(rng);
  const auto whole = channelOutput(131550000, in, 102400);
  for (std::size_t piece : {2u, 54u, 58u, 1000u, 102402u}) {
    const auto parts = channelOutput(131550000, in, piece);
    ASSERT_EQ(parts.size(), whole.size()) << piece;
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(parts[i], whole[i], 1e-4) << piece << " at " << i;
  }
}
