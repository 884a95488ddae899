// Repair of a failed frame from its weakest decisions: which errors it
// mends, which it gives up on, and which waiting failure it keeps.
#include "AisFrameRepair.h"
#include "CoherentTestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace coherent_test;

namespace {

constexpr int kPadding = 8;
constexpr unsigned kFirstDataSymbol = kPadding + 2 + 24 + 8;

struct Flip {
  unsigned offset;  // from the first data symbol
  float weight;     // how sure the wrong decision looked
};

struct RepairCase {
  const char* name;
  std::vector<Flip> flips;
  bool repaired;
};

class FrameRepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(FrameRepairTest, MendsWeakWrongDecisionsOnly) {
  const RepairCase c = GetParam();
  const AisBits message = testMessage(21);
  const std::vector<int> signs = frameSigns(message, kPadding);
  // The failed frame runs from its first data symbol to the closing flag's end.
  const unsigned last = static_cast<unsigned>(signs.size()) - kPadding - 1;
  AisDecisionHistory decisions;
  for (std::size_t k = 0; k < signs.size(); ++k) {
    // Sure decisions, a few of them a little less so.
    decisions.record({static_cast<unsigned>(k), signs[k], k % 9 == 0 ? 0.6f : 1.0f});
  }
  for (const Flip& f : c.flips) {
    const unsigned at = kFirstDataSymbol + f.offset;
    decisions.record({at, -signs[at], f.weight});
  }
  AisFrameRepair repair('A');
  repair.offer(2, kFirstDataSymbol, last, 0.9f, 1000);
  ASSERT_TRUE(repair.waiting());
  EXPECT_EQ(repair.clockPhase(), 2);
  EXPECT_FALSE(repair.due(1000 + AisFrameRepair::kWaitSamples - 1));
  EXPECT_TRUE(repair.due(1000 + AisFrameRepair::kWaitSamples));
  const auto frame = repair.run(decisions, last + 20, 1400);
  EXPECT_FALSE(repair.waiting());
  ASSERT_EQ(frame.has_value(), c.repaired);
  EXPECT_EQ(repair.framesRepaired(), c.repaired ? 1u : 0u);
  EXPECT_EQ(repair.framesLost(), c.repaired ? 0u : 1u);
  if (!frame) return;
  EXPECT_EQ(AisBits(frame->bits, frame->bits + frame->count), message);
  // It ended at the closing flag, 400 samples before the repair ran.
  EXPECT_GE(frame->endedSamplesAgo, 400u);
  EXPECT_LE(frame->endedSamplesAgo, 400u + 8 * AisFrameRepair::kSamplesPerBit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRepairTest,
    ::testing::Values(RepairCase{"OneWeakWrongDecision", {{40, 0.05f}}, true},
                      RepairCase{"TwoWeakWrongDecisions", {{17, 0.05f}, {121, 0.1f}}, true},
                      // The second looked surer than the 16 weakest decisions.
                      RepairCase{"TwoWrongOneNotAmongTheWeakest", {{17, 0.05f}, {121, 0.7f}}, false},
                      RepairCase{"OneSureWrongDecision", {{40, 1.0f}}, false},
                      RepairCase{"ThreeWeakWrongDecisions", {{5, 0.05f}, {60, 0.05f}, {130, 0.05f}}, false}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST(FrameRepairWaitTest, KeepsTheSurerFailureOfABurstAndCancelsOnADecode) {
  AisFrameRepair repair('A');
  repair.offer(0, 100, 400, 0.5f, 10);
  repair.offer(1, 101, 401, 0.4f, 11);  // same burst, less sure: ignored
  EXPECT_EQ(repair.clockPhase(), 0);
  repair.offer(3, 99, 399, 0.8f, 12);  // surer: taken
  EXPECT_EQ(repair.clockPhase(), 3);
  EXPECT_FALSE(repair.waitsForOtherBurst(100));
  EXPECT_TRUE(repair.waitsForOtherBurst(900));
  repair.cancelSameBurst(900);
  EXPECT_TRUE(repair.waiting());
  repair.cancelSameBurst(98);
  EXPECT_FALSE(repair.waiting());
}

TEST(FrameRepairWaitTest, SameBurstIsWithinOneSymbolEitherWay) {
  for (unsigned a : {0u, 5u, 0xffffffffu}) {
    EXPECT_TRUE(AisFrameRepair::sameBurst(a, a));
    EXPECT_TRUE(AisFrameRepair::sameBurst(a + 1, a));
    EXPECT_TRUE(AisFrameRepair::sameBurst(a, a + 1));
    EXPECT_TRUE(AisFrameRepair::sameBurst(a + 2, a));
    EXPECT_FALSE(AisFrameRepair::sameBurst(a + 3, a));
    EXPECT_FALSE(AisFrameRepair::sameBurst(a, a + 3));
  }
}

TEST(FrameRepairWaitTest, DecisionsNoLongerKeptAreNotReplayed) {
  AisDecisionHistory decisions;
  AisFrameRepair repair('A');
  repair.offer(0, 100, 400, 0.5f, 10);
  EXPECT_FALSE(repair.run(decisions, 100 + AisDecisionHistory::kBits, 20).has_value());
  EXPECT_EQ(repair.framesLost() + repair.framesRepaired(), 0u);
}

}  // namespace
