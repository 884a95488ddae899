// The last stage: each frame written once, with its level, however many
// clock phases (or repairs) deliver it.
#include "AisFrameWriter.h"
#include "CoherentTestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace coherent_test;

namespace {

// One call to write: which of the two messages, the sample it ended at, and whether a sentence
// should come out of it.
struct Delivery {
  int message;        // 0 or 1: which of two messages
  uint64_t endSample;
  bool written;
};

TEST(FrameWriterTest, WritesEachFrameOnceWithinHalfASlot) {
  const AisBits messages[2] = {testMessage(21), testMessage(20)};
  std::vector<std::string> sentences;
  std::vector<float> levels;
  AisFrameWriter* self = nullptr;
  // The callback reads the level through `self`, which is only set on the next statement, so it
  // must not be called before then.
  AisFrameWriter writer('B', [&](const char* s) {
    sentences.emplace_back(s);
    levels.push_back(self->messageLevelDb());
  });
  self = &writer;
  // A repeat of the same bits within kSameBurstSamples on either side is dropped. Other bits are
  // written even 4 samples later. The same bits exactly kSameBurstSamples later are written again,
  // so the window stops short of that distance.
  const std::vector<Delivery> deliveries = {
      {0, 10000, true},
      {0, 10003, false},  // another clock phase
      {0, 10000 - AisFrameWriter::kSameBurstSamples + 1, false},
      {1, 10004, true},   // other bits
      {1, 10004 + AisFrameWriter::kSameBurstSamples, true},  // the next transmission
      {0, 20000, true},
  };
  unsigned written = 0;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    const AisBits& bits = messages[d.message];
    // Each delivery gets its own level (the fourth, i = 3, gets −13), so levels.back() shows that
    // the sentence carried this write's level.
    const float level = -10.0f - static_cast<float>(i);
    EXPECT_EQ(writer.write(bits.data(), static_cast<int>(bits.size()), d.endSample, level), d.written) << i;
    if (!d.written) continue;
    ++written;
    EXPECT_EQ(levels.back(), level);
  }
  EXPECT_EQ(writer.framesWritten(), written);
  EXPECT_EQ(sentences.size(), written);  // one sentence each
  // rfind at position 0 checks only the prefix.
  for (const auto& s : sentences) EXPECT_EQ(s.rfind("!AIVDM,1,1,,B,", 0), 0u) << s;
}

TEST(FrameWriterTest, DropsFramesLongerThanFiveSlots) {
  AisFrameWriter writer('A', {});
  // One byte over the limit, so at least 8 bits too long.
  const AisBits tooLong = testMessage(AisFrameDecoder::kMaxMessageBits / 8 + 1);
  EXPECT_FALSE(writer.write(tooLong.data(), static_cast<int>(tooLong.size()), 100, 0.0f));
  EXPECT_EQ(writer.framesWritten(), 0u);
}

}  // namespace
