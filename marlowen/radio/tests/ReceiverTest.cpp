// Filter, clock recovery, gain control and level reports of the AIS receiver.
#include "AisReceiver.h"
#include "FirFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The filter as written down: one sample at a time, sum over the 36 values
// before the current one, history tail moved to the front when full.
struct ReferenceFilter {
  float history[kFirHistoryLength] = {};
  int position = kFirTapCount;
  int16_t run(const int16_t* in, int count, float gain, std::vector<float>& out) {
    int16_t peak = 0;
    for (int i = 0; i < count; ++i) {
      const auto s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(in[i]) * gain)));
      if (s > peak) peak = s;
      history[position] = s;
      float sum = 0.0f;
      for (int k = 0; k < kFirTapCount; ++k) sum += kAisFilterTaps[k] * history[position - kFirTapCount + k];
      out.push_back(sum);
      if (++position == kFirHistoryLength) {
        for (int k = 0; k < kFirTapCount; ++k) history[k] = history[kFirHistoryLength - kFirTapCount + k];
        position = kFirTapCount;
      }
    }
    return peak;
  }
};

struct FilterCase {
  std::vector<int> blocks;
  float gain;
};

class FilterExactnessTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterExactnessTest, SameValuesAsTheSampleBySampleFormula) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-20000, 20000);
  FirFilter* filter = filterCreate();
  ReferenceFilter reference;
  std::vector<float> out(kAisMaxBlock);
  for (int round = 0; round < 3; ++round) {
    for (int count : GetParam().blocks) {
      std::vector<int16_t> in(static_cast<std::size_t>(count));
      for (auto& v : in) v = static_cast<int16_t>(value(random));
      std::vector<float> expected;
      const int16_t expectedPeak = reference.run(in.data(), count, GetParam().gain, expected);
      const int16_t peak = filterRun(filter, in.data(), 1, count, GetParam().gain, out.data());
      ASSERT_EQ(peak, expectedPeak);
      for (int i = 0; i < count; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
    }
  }
  filterFree(filter);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FilterExactnessTest,
                         ::testing::Values(FilterCase{{4096}, 1.0f}, FilterCase{{1, 7, 36, 987, 1024, 8192}, 1.37f},
                                           FilterCase{{4096}, 2.5f}));  // 2.5: values wrap past 16 bits

TEST(FilterTest, PeakStartsAtZeroAndScaledValuesWrap) {
  FirFilter* filter = filterCreate();
  std::vector<float> out(4);
  const int16_t negative[4] = {-5, -100, -3, -7};
  EXPECT_EQ(filterRun(filter, negative, 1, 4, 1.0f, out.data()), 0);
  const int16_t big[2] = {20000, 100};
  EXPECT_EQ(filterRun(filter, big, 1, 2, 2.0f, out.data()), 200);  // 40,000 wraps to −25,536
  filterFree(filter);
}

struct Reports {
  std::vector<float> levels;
  std::vector<float> gains;
  static void onLevel(void* user, char channel, float level, float gain) {
    auto* self = static_cast<Reports*>(user);
    EXPECT_EQ(channel, 'B');
    self->levels.push_back(level);
    self->gains.push_back(gain);
  }
  static void onSentence(void*, const char* sentence) { ADD_FAILURE() << "unexpected sentence " << sentence; }
};

int64_t g_now = 0;
int64_t fakeClock() { return g_now; }

TEST(ReceiverTest, AllZeroInputGivesNoBitsAndRaisesTheGainUntilItResets) {
  AisReceiverPtr r(receiverCreate('B', nullptr, false));
  receiverSetCallbacks(r.get(), &Reports::onSentence, nullptr);
  std::vector<int16_t> zeros(4096, 0);
  float previous = 1.0f;
  int resetAt = -1;
  for (int block = 1; block <= 500 && resetAt < 0; ++block) {
    receiverRun(r.get(), zeros.data(), 4096);
    EXPECT_NE(r->decoder->state, kAisStartFlagSearch);
    if (r->gain == 1.0f) {
      resetAt = block;
      EXPECT_GT(previous * 1.01f, 100.0f);
    } else {
      EXPECT_FLOAT_EQ(r->gain, previous * 1.01f);
      previous = r->gain;
    }
  }
  EXPECT_EQ(resetAt, 463);  // 1.01^462 < 100 < 1.01^463
  EXPECT_EQ(r->decoder->framesAccepted + r->decoder->crcFailures + r->decoder->framingFailures, 0u);
}

struct LevelCase {
  int16_t peak;
  float level;
  float gainAfter;
};

class GainControlTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(GainControlTest, LevelInPercentAndGainStep) {
  g_now = 1000;
  Reports reports;
  AisReceiverPtr r(receiverCreate('B', &reports, true));
  receiverSetCallbacks(r.get(), &Reports::onSentence, &Reports::onLevel);
  r->clock = fakeClock;
  std::vector<int16_t> block(4096, 0);
  block[100] = GetParam().peak;
  receiverRun(r.get(), block.data(), 4096);
  ASSERT_EQ(reports.levels.size(), 1u);
  EXPECT_FLOAT_EQ(reports.levels[0], GetParam().level);
  EXPECT_FLOAT_EQ(reports.gains[0], GetParam().gainAfter);
}

INSTANTIATE_TEST_SUITE_P(Levels, GainControlTest,
                         ::testing::Values(LevelCase{16384, 50.0f, 1.0f},        // in the band: unchanged
                                           LevelCase{16383, 49.996948f, 1.01f},  // just below: up 1 %
                                           LevelCase{24576, 75.0f, 1.0f},        // at the top: unchanged
                                           LevelCase{24577, 75.003052f, 0.99f}));

TEST(ReceiverTest, LevelIsReportedOncePerSecondAndOnlyWhenVerbose) {
  Reports reports;
  AisReceiverPtr verbose(receiverCreate('B', &reports, true));
  AisReceiverPtr quiet(receiverCreate('B', &reports, false));
  for (auto* r : {verbose.get(), quiet.get()}) {
    receiverSetCallbacks(r, &Reports::onSentence, &Reports::onLevel);
    r->clock = fakeClock;
  }
  std::vector<int16_t> block(4096, 1000);
  for (int64_t t : {5000, 5000, 5000, 5001, 5001, 5003}) {
    g_now = t;
    receiverRun(verbose.get(), block.data(), 4096);
    receiverRun(quiet.get(), block.data(), 4096);
  }
  EXPECT_EQ(reports.levels.size(), 3u);
  EXPECT_EQ(quiet->lastLevelReport, 5003);
}

TEST(ReceiverDeathTest, BlockLargerThan8192Aborts) {
  AisReceiverPtr r(receiverCreate('A', nullptr, false));
  std::vector<int16_t> block(8193, 0);
  EXPECT_DEATH(receiverRun(r.get(), block.data(), 8193), "");
}

}  // namespace
