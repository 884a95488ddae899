/*
 * Checks that aisMessageTypeOf finds a type only in a first fragment with a payload and a complete
 * sentence. Also checks that AisChannelMetrics counts sentences, and counts messages by type for
 * each channel. CRC failures are published as a running count that the counter follows. A level is
 * published only when it is known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "AisChannelMetrics.h"

namespace {

// type is nullopt wherever no type may be read.
struct TypeCase {
  const char* sentence;
  std::optional<unsigned> type;
};

class AisMessageTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AisMessageTypeTest, ReadsTheTypeFromTheFirstFragmentOnly) {
  EXPECT_EQ(aisMessageTypeOf(GetParam().sentence), GetParam().type) << GetParam().sentence;
}

// The 2,2 fragment gives nullopt even though its payload starts with a character. The empty
// payload, the cut-off sentence and the empty string also give nullopt.
INSTANTIATE_TEST_SUITE_P(Cases, AisMessageTypeTest,
                         ::testing::Values(TypeCase{"!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24", 1u},
                                           TypeCase{"!AIVDM,2,1,3,B,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C", 5u},
                                           TypeCase{"!AIVDM,2,2,3,B,88888888880,2*2E", std::nullopt},
                                           TypeCase{"!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D", 24u},
                                           TypeCase{"!AIVDM,1,1,,A,,0*00", std::nullopt},
                                           TypeCase{"!AIVDM,1,1", std::nullopt},
                                           TypeCase{"", std::nullopt}));

// Three sentences give two messages, because the 2,2 fragment is not counted as a message.
TEST(AisChannelMetricsTest, CountsSentencesMessagesAndNewCrcFailures) {
  MetricsRegistry registry;
  AisChannelMetrics metrics('B', registry);
  metrics.countSentence("!AIVDM,2,1,3,B,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C");
  metrics.countSentence("!AIVDM,2,2,3,B,88888888880,2*2E");
  metrics.countSentence("!AIVDM,1,1,,B,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24");
  // The running counts 3, 3, 5 leave the counter at 5, not at the sum 11.
  metrics.publishCrcFailures(3);
  metrics.publishCrcFailures(3);
  metrics.publishCrcFailures(5);
  // The second call passes NaN for both levels. The noise gauge stays at -95.5 and the signal
  // gauge stays absent, so NaN counts as unknown.
  metrics.publishLevels(std::nullopt, -95.5);
  metrics.publishLevels(std::nan(""), std::nan(""));
  EXPECT_EQ(registry.counterFamily("marlowen_sentences_total", "", {"channel"}).counter({"B"}).value(), 3u);
  MetricFamily& messages = registry.counterFamily("marlowen_messages_total", "", {"channel", "type"});
  EXPECT_EQ(messages.counter({"B", "5"}).value(), 1u);
  EXPECT_EQ(messages.counter({"B", "1"}).value(), 1u);
  EXPECT_EQ(registry.counterFamily("marlowen_crc_failures_total", "", {"channel"}).counter({"B"}).value(), 5u);
  // Only the level that is known appears.
  EXPECT_TRUE(registry.gaugeFamily("marlowen_signal_level_dbfs", "", {"channel"}).collect().samples.empty());
  EXPECT_EQ(registry.gaugeFamily("marlowen_noise_floor_dbfs", "", {"channel"}).gauge({"B"}).value(), -95.5);
}

}  // namespace
