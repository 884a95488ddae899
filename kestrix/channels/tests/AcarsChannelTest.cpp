/*
 * Tests for AcarsChannel, which mixes interleaved I/Q input down from the tuned centre using
 * precomputed sine and cosine tables and passes a block to its decoder once kBlockSize *
 * kDecimation complex samples have arrived. CollectingDecoder copies each delivered block into its
 * own vector, so a test can count blocks and compare their values, and tone() builds synthetic
 * input. The tests check the oscillator table, the level of a tone on the channel against a
 * channel 50 kHz away, that an odd float count and a null decoder do not fail, and that the output
 * does not depend on buffer sizes.
 */
#include "AcarsChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class CollectingDecoder : public SdrDecoder {
 public:
  explicit CollectingDecoder(std::vector<std::vector<float>>* blocks) : blocks_(blocks) {}
  // Each call appends one whole block, so blocks_->size() is the number of blocks delivered.
  void consume(const float* samples, unsigned count) override { blocks_->emplace_back(samples, samples + count); }

 private:
  std::vector<std::vector<float>>* blocks_;
};

// Interleaved I/Q of a complex tone at `offsetHz` from the centre, amplitude `amp`.
std::vector<float> tone(double offsetHz, double amp, std::size_t complexSamples) {
  std::vector<float> v(complexSamples * 2);
  for (std::size_t k = 0; k < complexSamples; ++k) {
    // The phase uses k + 1, so the first sample is already one increment past zero, which lines up
    // with table entry 0 being sin(w) and cos(w); 1400000 must match the rate passed to tune().
    const double a = 2.0 * M_PI * offsetHz * static_cast<double>(k + 1) / 1400000.0;
    v[2 * k] = static_cast<float>(amp * std::cos(a));
    v[2 * k + 1] = static_cast<float>(amp * std::sin(a));
  }
  return v;
}

}  // namespace

TEST(AcarsChannel, OscillatorTableStartsOneIncrementPastZero) {
  AcarsChannel channel(131550000, nullptr);
  channel.tune(131530000, 1400000);
  const float w = channel.phaseIncrement();
  // Channel 131550000 tuned to centre 131530000 is 20000 Hz off, so w = 20000 / 1400000 * 2π ≈
  // 0.0898 rad per sample.
  EXPECT_FLOAT_EQ(w, static_cast<float>(20000.0 / 1400000.0 * 2.0 * M_PI));
  EXPECT_FLOAT_EQ(channel.sineTable()[0], std::sin(w));
  EXPECT_FLOAT_EQ(channel.cosineTable()[0], std::cos(w));
  // Angles stay within -pi..pi: 2 turns over 140 samples end at angle 0.
  EXPECT_NEAR(channel.sineTable()[139], 0.0f, 1e-4);
  EXPECT_NEAR(channel.cosineTable()[139], 1.0f, 1e-4);
}

TEST(AcarsChannel, ToneOnTheChannelGivesItsAmplitudeAndOthersAreRejected) {
  std::vector<std::vector<float>> onChannel, offChannel;
  AcarsChannel wanted(131550000, std::make_unique<CollectingDecoder>(&onChannel));
  AcarsChannel other(131600000, std::make_unique<CollectingDecoder>(&offChannel));
  wanted.tune(131530000, 1400000);
  other.tune(131530000, 1400000);

  // Exactly one block's worth of input, so each decoder should receive one block and no partial
  // block is left over.
  const auto samples = tone(20000.0, 50.0, AcarsChannel::kBlockSize * AcarsChannel::kDecimation);
  // Split into uneven buffers: state carries over between buffers.
  const std::size_t split = 102398;
  for (AcarsChannel* c : {&wanted, &other}) {
    // 102398 floats is even, so the break falls mid-block but between whole I/Q pairs.
    c->processSamples(samples.data(), split);
    c->processSamples(samples.data() + split, samples.size() - split);
  }
  // One block each, not one per buffer, shows that the output waits for a full block across calls.
  ASSERT_EQ(onChannel.size(), 1u);
  ASSERT_EQ(offChannel.size(), 1u);
  for (float v : onChannel[0]) EXPECT_NEAR(v, 50.0f, 0.01f);
  // The tone is 50 kHz from the other channel, so its output must stay below 1 against an input
  // amplitude of 50.
  for (float v : offChannel[0]) EXPECT_LT(v, 1.0f);
}

TEST(AcarsChannel, OddCountIgnoresTheLoneValueAndNoDecoderIsFine) {
  AcarsChannel channel(131550000, nullptr);
  channel.tune(131530000, 1400000);
  const auto samples = tone(20000.0, 10.0, AcarsChannel::kBlockSize * AcarsChannel::kDecimation);
  channel.processSamples(samples.data(), samples.size() - 1);
  channel.processSamples(samples.data(), 1);
}

TEST(AcarsChannel, WholeBuffersGiveBitIdenticalOutputToSampleBySampleProcessing) {
  // Large buffers take the four-block path, tiny ones the one-sample path.
  std::vector<std::vector<float>> big, tiny;
  AcarsChannel wide(131550000, std::make_unique<CollectingDecoder>(&big));
  AcarsChannel narrow(131550000, std::make_unique<CollectingDecoder>(&tiny));
  wide.tune(131530000, 1400000);
  narrow.tune(131530000, 1400000);
  // Two full blocks of I/Q floats plus 777 extra pairs, so both channels end with the same partial
  // block still unsent.
  std::vector<float> samples(2 * AcarsChannel::kBlockSize * AcarsChannel::kDecimation * 2 + 2 * 777);
  uint32_t state = 12345;
  for (float& v : samples) {
    // A fixed-seed linear congruential generator; the top byte minus 128 gives reproducible
    // integers from -128 to 127.
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int>(state >> 24) - 128);
  }
  std::size_t at = 0;
  // Uneven even lengths, so block boundaries fall at different points inside the buffers.
  for (std::size_t len : {2 * 139u, 2 * 100000u, 2 * 1u, 2 * 300000u}) {
    wide.processSamples(samples.data() + at, len);
    at += len;
  }
  wide.processSamples(samples.data() + at, samples.size() - at);
  for (std::size_t i = 0; i < samples.size(); i += 2 * 50) {
    narrow.processSamples(samples.data() + i, std::min<std::size_t>(2 * 50, samples.size() - i));
  }
  ASSERT_EQ(big.size(), 2u);
  // Comparing vectors of floats is exact, so both paths must do the same arithmetic in the same
  // order.
  ASSERT_EQ(big, tiny);  // exact float equality
}
