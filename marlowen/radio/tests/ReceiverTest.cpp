// Filter, clock recovery, gain control and level reports of the AIS receiver.
#include "AisFrontEnd.h"
#include "AisReceiver.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "FirFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The filter as written down: one sample at a time, sum over the 36 values
// before the current one, history tail moved to the front when full.
struct ReferenceFilter {
  // The first kTapCount slots hold the earlier values, and position starts just past them, so a
  // new filter sums over zeros at first.
  float history[FirFilter::kHistoryLength] = {};
  int position = FirFilter::kTapCount;
  int16_t run(const int16_t* in, int count, float gain, std::vector<float>& out) {
    int16_t peak = 0;
    for (int i = 0; i < count; ++i) {
      // Converting through int32 and uint16 makes scaled values past 16 bits wrap modulo 65,536
      // instead of saturating: 20,000 × 2.5 = 50,000 → −15,536.
      const auto s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(in[i]) * gain)));
      // The peak starts at 0 and only rises, so a block of negative values reports 0.
      if (s > peak) peak = s;
      history[position] = s;
      float sum = 0.0f;
      for (int k = 0; k < FirFilter::kTapCount; ++k) {
        // The value just stored at position first enters the sum on the next sample; the order of
        // addition is fixed here so the float results can be compared exactly.
        sum += FirFilter::kTaps[k] * history[position - FirFilter::kTapCount + k];
      }
      out.push_back(sum);
      // When the buffer is full, the last kTapCount values are copied to the front, so the window
      // stays contiguous without wrapping its indices.
      if (++position == FirFilter::kHistoryLength) {
        for (int k = 0; k < FirFilter::kTapCount; ++k) {
          history[k] = history[FirFilter::kHistoryLength - FirFilter::kTapCount + k];
        }
        position = FirFilter::kTapCount;
      }
    }
    return peak;
  }
};

// Block sizes to feed one after another, and the gain applied to all of them.
struct FilterCase {
  std::vector<int> blocks;
  float gain;
};

class FilterExactnessTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterExactnessTest, SameValuesAsTheSampleBySampleFormula) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-20000, 20000);
  FirFilter filter;
  ReferenceFilter reference;
  std::vector<float> out(AisReceiver::kMaxBlock);
  // Three rounds make the history wrap many times, at different offsets within the blocks.
  for (int round = 0; round < 3; ++round) {
    for (int count : GetParam().blocks) {
      std::vector<int16_t> in(static_cast<std::size_t>(count));
      for (auto& v : in) v = static_cast<int16_t>(value(random));
      std::vector<float> expected;
      const int16_t expectedPeak = reference.run(in.data(), count, GetParam().gain, expected);
      const int16_t peak = filter.process(in.data(), 1, count, GetParam().gain, out.data());
      ASSERT_EQ(peak, expectedPeak);
      // Outputs are compared with exact float equality, so FirFilter must add the same products in
      // the same order as the reference.
      for (int i = 0; i < count; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << i;
    }
  }
}

// The cases are one standard block, a mix of sizes from one sample to 8192, and a gain that makes
// values wrap.
INSTANTIATE_TEST_SUITE_P(Blocks, FilterExactnessTest,
                         ::testing::Values(FilterCase{{4096}, 1.0f}, FilterCase{{1, 7, 36, 987, 1024, 8192}, 1.37f},
                                           FilterCase{{4096}, 2.5f}));  // 2.5: values wrap past 16 bits

TEST(FilterTest, PeakStartsAtZeroAndScaledValuesWrap) {
  FirFilter filter;
  std::vector<float> out(4);
  const int16_t negative[4] = {-5, -100, -3, -7};
  // Every value is negative, so the peak stays at its starting 0.
  EXPECT_EQ(filter.process(negative, 1, 4, 1.0f, out.data()), 0);
  const int16_t big[2] = {20000, 100};
  // Scaled by 2, the values are 40,000 and 200; after the wrap the larger one is negative, so the
  // peak is 200.
  EXPECT_EQ(filter.process(big, 1, 2, 2.0f, out.data()), 200);  // 40,000 wraps to −25,536
}

TEST(FilterTest, ResetGivesTheOutputsOfANewFilter) {
  std::vector<int16_t> in(1000);
  // Deterministic inputs in [−10,000, 10,000].
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(static_cast<int>(i * 7919 % 20001) - 10000);
  FirFilter used;
  std::vector<float> out(in.size());
  used.process(in.data(), 1, 1000, 1.0f, out.data());  // the history wraps on the way
  used.process(in.data(), 1, 100, 1.0f, out.data());
  // After reset, the output must match a new filter over 1,000 samples that run past the wrap
  // point again.
  used.reset();
  FirFilter fresh;
  std::vector<float> expected(in.size());
  const int16_t peak = used.process(in.data(), 1, 1000, 1.0f, out.data());
  EXPECT_EQ(peak, fresh.process(in.data(), 1, 1000, 1.0f, expected.data()));
  EXPECT_EQ(out, expected);
}

// Collects each level report and checks that it is for channel B; onSentence fails the test,
// because these inputs contain no frame.
struct Reports {
  std::vector<float> levels;
  std::vector<float> gains;
  AisReceiver::LevelCallback onLevel() {
    return [this](char channel, float level, float gain) {
      EXPECT_EQ(channel, 'B');
      levels.push_back(level);
      gains.push_back(gain);
    };
  }
  static void onSentence(const char* sentence) { ADD_FAILURE() << "unexpected sentence " << sentence; }
};

// Shared fake time for receivers that use fakeClock.
int64_t g_now = 0;
int64_t fakeClock() { return g_now; }

TEST(ReceiverTest, AllZeroInputGivesNoBitsAndRaisesTheGainUntilItResets) {
  AisReceiver r('B', false);
  r.setCallbacks(&Reports::onSentence, nullptr);
  std::vector<int16_t> zeros(4096, 0);
  float previous = 1.0f;
  int resetAt = -1;
  // The loop stops at the first block where the gain returns to 1.0.
  for (int block = 1; block <= 500 && resetAt < 0; ++block) {
    r.process(zeros.data(), 4096);
    EXPECT_NE(r.frames().state(), AisFrameDecoder::State::kStartFlagSearch);
    // Below the band the gain rises 1 % per block; the step that would take it above 100 brings it
    // back to 1.0 instead.
    if (r.gain() == 1.0f) {
      resetAt = block;
      EXPECT_GT(previous * 1.01f, 100.0f);
    } else {
      EXPECT_FLOAT_EQ(r.gain(), previous * 1.01f);
      previous = r.gain();
    }
  }
  // After block n the gain is 1.01^n, so the first step past 100 is the one in block 463.
  EXPECT_EQ(resetAt, 463);  // 1.01^462 < 100 < 1.01^463
  EXPECT_EQ(r.frames().framesAccepted() + r.frames().crcFailures() + r.frames().framingFailures(), 0u);
}

// Peak of one input block, the expected level in percent of 32,768, and the gain after that block.
struct LevelCase {
  int16_t peak;
  float level;
  float gainAfter;
};

class GainControlTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(GainControlTest, LevelInPercentAndGainStep) {
  g_now = 1000;
  Reports reports;
  AisReceiver r('B', true);
  r.setCallbacks(&Reports::onSentence, reports.onLevel());
  r.setClock(fakeClock);
  std::vector<int16_t> block(4096, 0);
  // A single nonzero sample makes the peak exactly this value: 16384 / 32768 → 50 %, and 24576 /
  // 32768 → 75 %.
  block[100] = GetParam().peak;
  r.process(block.data(), 4096);
  ASSERT_EQ(reports.levels.size(), 1u);
  EXPECT_FLOAT_EQ(reports.levels[0], GetParam().level);
  EXPECT_FLOAT_EQ(reports.gains[0], GetParam().gainAfter);
}

// The band is 50 % to 75 % inclusive; below it the gain rises by 1 %, above it the gain falls by 1
// %.
INSTANTIATE_TEST_SUITE_P(Levels, GainControlTest,
                         ::testing::Values(LevelCase{16384, 50.0f, 1.0f},        // in the band: unchanged
                                           LevelCase{16383, 49.996948f, 1.01f},  // just below: up 1 %
                                           LevelCase{24576, 75.0f, 1.0f},        // at the top: unchanged
                                           LevelCase{24577, 75.003052f, 0.99f}));

TEST(ReceiverTest, LevelIsReportedOncePerSecondAndOnlyWhenVerbose) {
  Reports reports;
  AisReceiver verbose('B', true);
  AisReceiver quiet('B', false);
  for (AisReceiver* r : {&verbose, &quiet}) {
    r->setCallbacks(&Reports::onSentence, reports.onLevel());
    r->setClock(fakeClock);
  }
  std::vector<int16_t> block(4096, 1000);
  // The clock takes three distinct values, so the verbose receiver reports three times: once at
  // 5000, 5001 and 5003.
  for (int64_t t : {5000, 5000, 5000, 5001, 5001, 5003}) {
    g_now = t;
    verbose.process(block.data(), 4096);
    quiet.process(block.data(), 4096);
  }
  EXPECT_EQ(reports.levels.size(), 3u);
  // The quiet receiver sends no reports, yet it still records the time of its last report.
  EXPECT_EQ(quiet.lastLevelReport(), 5003);
}

// Frequency samples of one strong burst on channel A between two stretches of
// noise (a quarter of a second each), as the front end hands them on.
std::vector<int16_t> burstSamples(const AisBits& message) {
  // 40 dB SNR and no jitter give a clean burst that should decode.
  AisGenConfig config;
  config.snrDb = 40.0;
  config.jitterBits = 0.0;
  AisSignalGenerator generator(config);
  generator.addSilence(0.25);
  generator.addBurst(message, 'A');
  generator.addSilence(0.25);
  const auto bytes = generator.render();
  std::vector<float> values(bytes.size());
  // Bytes centred on 128 become signed floats before the front end.
  for (std::size_t i = 0; i < bytes.size(); ++i) values[i] = static_cast<float>(bytes[i]) - 128.0f;
  struct Collect : AisSampleSink {
    std::vector<int16_t> samples;
    void consumeSamples(const int16_t* s, unsigned count) override { samples.insert(samples.end(), s, s + count); }
  } sink;
  AisFrontEnd frontEnd(&sink);
  // Mixes down channel A, which is 25 kHz below the centre.
  frontEnd.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  frontEnd.process(values.data(), values.size());
  return sink.samples;
}

// What one receiver did with its input: sentences, and the level and gain of
// every block (the clock moves on by a second per block, so each one reports).
struct Received {
  std::vector<std::string> sentences;
  std::vector<std::pair<float, float>> levels;
  unsigned framesAccepted = 0;
};

// Replaces only the callbacks, so a clock that was set earlier stays in place.
void listen(AisReceiver& r, Received& run) {
  r.setCallbacks([&run](const char* s) { run.sentences.emplace_back(s); },
                 [&run](char, float level, float gain) { run.levels.emplace_back(level, gain); });
}

void record(AisReceiver& r, Received& run) {
  listen(r, run);
  // The counter lives in the lambda, so each receiver that gets this clock counts from 1 and sees
  // a new second on every read.
  r.setClock([seconds = int64_t{0}]() mutable { return ++seconds; });
}

// A new receiver for each call, fed the samples in the given piece sizes, in order.
Received receive(const std::vector<int16_t>& samples, const std::vector<std::size_t>& pieces) {
  Received run;
  AisReceiver r('A', true);
  record(r, run);
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    r.process(samples.data() + at, piece);
    at += piece;
  }
  run.framesAccepted = r.frames().framesAccepted();
  return run;
}

TEST(ReceiverTest, BlockLongerThanTheLargestIsTakenInPiecesOfTheLargestSize) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  std::vector<int16_t> samples = burstSamples(message);
  // Two largest blocks and a part of one: the burst ends within the second.
  const std::size_t rest = 1000;
  // Beyond two kMaxBlock pieces, so process has to split the single call itself.
  const std::size_t size = 2 * AisReceiver::kMaxBlock + rest;
  ASSERT_GE(samples.size(), size);
  samples.resize(size);

  const Received whole = receive(samples, {size});
  const Received pieces = receive(samples, {AisReceiver::kMaxBlock, AisReceiver::kMaxBlock, rest});
  EXPECT_EQ(whole.sentences, encodeSentences(message, 'A', 0));
  EXPECT_EQ(whole.framesAccepted, 1u);
  EXPECT_EQ(whole.sentences, pieces.sentences);
  // Three reports show that the single call was handled as three pieces, one per block.
  EXPECT_EQ(whole.levels.size(), 3u);
  EXPECT_EQ(whole.levels, pieces.levels);
}

TEST(ReceiverTest, ResetGivesTheSentencesAndGainsOfANewReceiver) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  const std::vector<int16_t> samples = burstSamples(message);
  // Split the same way as the calls after the reset, so the levels can be compared.
  const Received fresh = receive(samples, {4096, samples.size() - 4096});

  AisReceiver r('A', true);
  Received before;
  record(r, before);
  // Loud input moves the gain; the cut leaves the decoder inside the frame.
  std::vector<int16_t> loud(4096, 30000);
  // A peak of 30,000 is about 91.6 %, above the band, so the gain falls by 1 % on each of the
  // three blocks.
  for (int i = 0; i < 3; ++i) r.process(loud.data(), loud.size());
  // 12,500 samples stop inside the burst, which leaves the decoder in kFrameData.
  r.process(samples.data(), 12500);
  ASSERT_NE(r.gain(), 1.0f);
  ASSERT_EQ(r.frames().state(), AisFrameDecoder::State::kFrameData);
  r.reset();
  EXPECT_EQ(r.frames().state(), AisFrameDecoder::State::kPreambleSearch);
  Received after;
  // The counting clock from record stays, so each block after the reset still reports.
  listen(r, after);
  r.process(samples.data(), 4096);
  r.process(samples.data() + 4096, samples.size() - 4096);
  EXPECT_EQ(after.sentences, encodeSentences(message, 'A', 0));
  EXPECT_EQ(after.sentences, fresh.sentences);
  EXPECT_EQ(after.levels, fresh.levels);
}

}  // namespace
