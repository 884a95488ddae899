#include "ChannelPlan.h"
#include "SdrException.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ChannelPlan, CentreForKnownChannelSets) {
  struct Case {
    std::vector<uint32_t> channels;
    uint32_t centre;
    bool warning;
  };
  const Case cases[] = {
      {{131550000}, 131530000, false},
      {{131525000, 131725000}, 131625000, false},
      // mid 131,555,000 is 5 kHz from both; -10k and +10k fail; -20k is accepted.
      {{131550000, 131560000}, 131535000, false},
      // exactly the widest span: zero-width window, mid is 690 kHz from both ends.
      {{130000000, 131380000}, 130690000, false},
      {{131525000, 131550000, 131725000, 131825000}, 131675000, false},
  };
  for (const auto& c : cases) {
    std::ostringstream warnings;
    EXPECT_EQ(computeCentreFrequency(c.channels, warnings), c.centre) << c.channels.front();
    EXPECT_EQ(!warnings.str().empty(), c.warning);
  }
}

TEST(ChannelPlan, DistanceLimitsAreInclusive) {
  std::ostringstream warnings;
  // 690,000 Hz from the centre is allowed ...
  EXPECT_EQ(computeCentreFrequency({130000000, 131380000}, warnings), 130690000u);
  EXPECT_TRUE(warnings.str().empty());
}

TEST(ChannelPlan, SpanTooWideIsAnError) {
  std::ostringstream warnings;
  try {
    computeCentreFrequency({130000000, 131380001}, warnings);
    FAIL() << "expected an exception";
  } catch (const SdrException& e) {
    EXPECT_STREQ(e.what(), "Freqency out of range");
    EXPECT_EQ(e.code(), -1);
  }
  EXPECT_THROW(computeCentreFrequency({}, warnings), SdrException);
  EXPECT_THROW(computeCentreFrequency({20000}, warnings), SdrException);
  EXPECT_EQ(computeCentreFrequency({20001}, warnings), 1u);
}

TEST(ChannelPlan, NoCandidateOffTheSpikeWarnsAndKeepsMid) {
  // A channel at every 10 kHz step around mid: any candidate lands on one of them.
  std::vector<uint32_t> channels;
  for (uint32_t f = 130000000; f <= 131380000; f += 10000) channels.push_back(f);
  std::ostringstream warnings;
  EXPECT_EQ(computeCentreFrequency(channels, warnings), 130690000u);
  EXPECT_EQ(warnings.str(), "Warning: One of frequencies too close from DC spike\n");
}
