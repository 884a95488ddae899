// The generator's sentence reader, frame builder and recordings.
#include "AisFrame.h"
#include "AisMessage.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(SentenceReaderTest, SentencesRoundTripThroughBitsIncludingMultiSentenceMessages) {
  const AisBits single = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  const AisBits multi = staticVoyageData(211987654, "DKXY", "ELBE TRADER", "HAMBURG");
  // The line opens with a tag block between backslashes, which the reader must step over to reach
  // the sentence. Lines are joined with "\n" here and "\r\n" below, so both line endings get read.
  std::string text = "\\s:station*00\\" + encodeSentences(single, 'A', 0)[0] + "\n";
  // The second message takes two sentences with sequence id 7, so the count is one plus two, which
  // gives three sentences read.
  for (const auto& s : encodeSentences(multi, 'B', 7)) text += s + "\r\n";
  const auto result = readSentences(text);
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_EQ(result.messages[0].bits, single);
  EXPECT_EQ(result.messages[0].channel, 'A');
  EXPECT_EQ(result.messages[1].bits, multi);
  EXPECT_EQ(result.messages[1].channel, 'B');
  EXPECT_EQ(result.sentencesRead, 3u);
  EXPECT_EQ(result.sentencesSkipped, 0u);
}

TEST(SentenceReaderTest, FillBitsAreRemovedAndBadSentencesSkipped) {
  const AisBits aton = aidToNavigation(992446001, "EAST BUOY 3", 4.1, 52.0);  // 272 bits: fill 4
  const std::string good = encodeSentences(aton, 'A', 0)[0];
  std::string badChecksum = good;
  // The last character is swapped between '0' and '1', so it stays a hex digit but no longer
  // matches the sentence.
  badChecksum[badChecksum.size() - 1] = badChecksum.back() == '0' ? '1' : '0';
  const auto parts = encodeSentences(staticVoyageData(1, "A", "B", "C"), 'A', 3);
  const std::string text = good + "\n" + badChecksum + "\n!AIVDM,1,1,,A,15M,0\n" + parts[1] + "\n" +
                           "!AIVDM,1,1,,A,1,9*" + "00\n";
  const auto result = readSentences(text);
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0].bits, aton);
  EXPECT_EQ(result.sentencesSkipped, 4u);  // bad checksum, no checksum, second part alone, fill 9
}

TEST(FrameTest, StuffingAfterFiveOnesAndResidueOverTheFrame) {
  AisBits message(40, 1);  // five bytes of 0xFF
  const AisBits body = stuffedFrameBody(message);
  int ones = 0;
  // A run of six ones would mean the stuffing was not applied.
  for (uint8_t b : body) {
    ones = b ? ones + 1 : 0;
    ASSERT_LE(ones, 5);
  }
  // Undo the stuffing, repack least significant bit first: data plus FCS.
  AisBits plain;
  ones = 0;
  // After five ones in a row, the next bit must be an inserted zero; it is dropped and the count
  // restarts.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (ones == 5) {
      EXPECT_EQ(body[i], 0);
      ones = 0;
      continue;
    }
    plain.push_back(body[i]);
    ones = body[i] ? ones + 1 : 0;
  }
  // The 56 bits are the 40 message bits plus the 16-bit FCS.
  ASSERT_EQ(plain.size(), 56u);
  std::vector<uint8_t> bytes(7, 0);
  // Bit i goes to bit i % 8 of byte i / 8; for example, bit 9 lands in bit 1 of byte 1.
  for (std::size_t i = 0; i < plain.size(); ++i) bytes[i / 8] |= static_cast<uint8_t>(plain[i] << (i % 8));
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(frameCheckSequence(bytes), 0x0F47);  // the residue the receiver checks for
}

TEST(FrameTest, NrziChangesTheLevelOnZero) {
  // Trace from level 0: a 0 flips the level to 1, each 1 keeps it at 1, the next 0 flips it to 0,
  // the one after flips it back to 1, and the last 1 keeps it at 1.
  EXPECT_EQ(nrziLevels({0, 1, 1, 0, 0, 1}, 0), (std::vector<uint8_t>{1, 1, 1, 0, 1, 1}));
}

TEST(GeneratorTest, SameSeedSameBytesAndTheAmplitudeFollowsTheSnr) {
  AisGenConfig config;
  config.snrDb = 30.0;
  config.seed = 5;
  // Each call builds a fresh generator from the same config, so equal output shows that the seed
  // alone fixes the noise.
  auto make = [&config] {
    AisSignalGenerator g(config);
    g.addSilence(0.01);
    g.addBurst(positionReport(1, 1, 0, 0, 0, 0), 'A');
    return g.render();
  };
  EXPECT_EQ(make(), make());
  AisSignalGenerator g(config);
  // At 30 dB, Eb/N0 is 1000, so 15 A² = 16000 and A ≈ 32.66.
  EXPECT_NEAR(g.amplitude(), 32.66, 0.01);  // Eb/N0 = 15 A² / σ² with σ = 4
  config.snrDb = 50.0;
  AisSignalGenerator strong(config);
  // At 50 dB the test expects the amplitude to be held at 100, with σ taken from σ² = 15 A² /
  // 10^5.
  EXPECT_EQ(strong.amplitude(), 100.0);
  EXPECT_NEAR(strong.noiseSigma(), 100.0 * std::sqrt(15.0 / 1e5), 1e-9);
}

TEST(ExpectedSentencesTest, EachChannelCountsItsOwnMessagesAndDroppedOnesDoNotCount) {
  ExpectedSentences expected;
  const AisBits multi = binaryBroadcast(1, 304, 3);
  EXPECT_EQ(expected.add(multi, 'A')[0].substr(0, 15), "!AIVDM,2,1,0,A,");
  EXPECT_TRUE(expected.add(rawMessage(0, 168), 'A').empty());
  EXPECT_TRUE(expected.add(binaryBroadcast(1, 400, 3), 'A').empty());  // 456 bits: too long for a frame
  EXPECT_EQ(expected.add(multi, 'B')[0].substr(0, 15), "!AIVDM,2,1,0,B,");
  // Channel A's id is now 1: the two dropped messages did not advance it, and channel B's message
  // did not either.
  EXPECT_EQ(expected.add(multi, 'A')[0].substr(0, 15), "!AIVDM,2,1,1,A,");
}

}  // namespace
