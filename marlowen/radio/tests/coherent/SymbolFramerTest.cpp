// Framing of one clock phase's decisions: frames found by the framing and
// from the symbol signs, check failures, and the sign pattern of the
// training sequence's end and the start flag.
#include "AisSymbolFramer.h"
#include "CoherentTestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace coherent_test;

namespace {

constexpr int kPadding = 8;
// Decision index of a frame's first data symbol: padding, the two signs
// before the first bit, training and start flag.
constexpr unsigned kFirstDataSymbol = kPadding + 2 + 24 + 8;

struct FramerCase {
  const char* name;
  std::vector<int> flips;  // decision indices whose sign is wrong
  bool frame;              // the frame comes out
  bool fromSigns;          // through a start found from the signs
  bool crcFailure;
};

class SymbolFramerTest : public ::testing::TestWithParam<FramerCase> {};

TEST_P(SymbolFramerTest, FindsTheFrameOrSaysWhyNot) {
  const FramerCase c = GetParam();
  const AisBits message = testMessage(21);
  std::vector<int> signs = frameSigns(message, kPadding);
  for (int i : c.flips) signs[static_cast<std::size_t>(i)] = -signs[static_cast<std::size_t>(i)];
  AisSymbolFramer framer('A');
  int frames = 0;
  bool fromSigns = false;
  bool crcFailure = false;
  for (std::size_t k = 0; k < signs.size(); ++k) {
    const auto step = framer.add({static_cast<unsigned>(k), signs[k], 1.0f}, true);
    fromSigns |= step.startedFromSigns;
    crcFailure |= step.crcFailed;
    if (step.frameBits == nullptr) continue;
    ++frames;
    EXPECT_EQ(AisBits(step.frameBits, step.frameBits + step.frameBitCount), message);
    EXPECT_EQ(step.frameStart, kFirstDataSymbol);
  }
  EXPECT_EQ(frames, c.frame ? 1 : 0);
  EXPECT_EQ(fromSigns, c.fromSigns);
  EXPECT_EQ(crcFailure, c.crcFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolFramerTest,
    ::testing::Values(FramerCase{"Clean", {}, true, false, false},
                      // One wrong sign in the training's end or the flag: two wrong bits, found from the signs.
                      FramerCase{"WrongSignInTraining", {static_cast<int>(kFirstDataSymbol) - 14}, true, true, false},
                      FramerCase{"WrongSignInFlag", {static_cast<int>(kFirstDataSymbol) - 3}, true, true, false},
                      // Two wrong signs there: neither way starts the frame.
                      FramerCase{"TwoWrongSignsInFlag",
                                 {static_cast<int>(kFirstDataSymbol) - 3, static_cast<int>(kFirstDataSymbol) - 6},
                                 false, false, false},
                      FramerCase{"WrongSignInData", {static_cast<int>(kFirstDataSymbol) + 60}, false, false, true}),
    [](const ::testing::TestParamInfo<FramerCase>& info) { return std::string(info.param.name); });

TEST(SymbolFramerTest, HistoryNotFullMeansNoStartFromSigns) {
  std::vector<int> signs = frameSigns(testMessage(21), kPadding);
  signs[kFirstDataSymbol - 3] = -signs[kFirstDataSymbol - 3];
  AisSymbolFramer framer('A');
  for (std::size_t k = 0; k < signs.size(); ++k) {
    const auto step = framer.add({static_cast<unsigned>(k), signs[k], 1.0f}, false);
    EXPECT_FALSE(step.startedFromSigns);
    EXPECT_EQ(step.frameBits, nullptr);
  }
}

// Symbol signs of a bit sequence, newest in bit 0.
uint32_t signWord(const std::string& bits, int evenSign, int oddSign) {
  AisBits b;
  for (char c : bits) b.push_back(c == '1' ? 1 : 0);
  const std::vector<int> signs = signsOf(b, evenSign, oddSign);
  uint32_t word = 0;
  for (std::size_t i = signs.size() > 32 ? signs.size() - 32 : 0; i < signs.size(); ++i) {
    word = (word << 1) | (signs[i] > 0 ? 1u : 0u);
  }
  return word;
}

// The start of a frame from the symbol signs: the training sequence's end
// and the flag match whatever the two sign ambiguities, one wrong sign
// still matches (once), and the same preamble four bits early or late, which
// the chain sees on its way to the right place, does not.
TEST(SymbolFramerTest, TrainingAndFlagAreFoundFromTheSignsWithOneWrong) {
  const std::string training = "010101010101010101010101";
  const std::string flag = "01111110";
  for (int even : {1, -1}) {
    for (int odd : {1, -1}) {
      const uint32_t exact = signWord(training + flag, even, odd);
      EXPECT_EQ(AisSymbolFramer::trainingAndFlagErrors(exact), 0);
      for (int wrong = 0; wrong < 26; ++wrong) {
        EXPECT_EQ(AisSymbolFramer::trainingAndFlagErrors(exact ^ (1u << wrong)), 1) << wrong;
      }
      for (const std::string& data : {std::string("1011"), std::string("0000"), std::string("1111")}) {
        const uint32_t early = signWord(training + flag.substr(0, 4), even, odd);
        const uint32_t late = signWord(training + flag + data, even, odd);
        EXPECT_GE(AisSymbolFramer::trainingAndFlagErrors(early), 2);
        EXPECT_GE(AisSymbolFramer::trainingAndFlagErrors(late), 2) << data;
      }
    }
  }
}

}  // namespace
