// Framing, CRC and sentences of the AIS frame decoder, fed with bits built by
// the project's generator (independent of the decoder's own code).
#include "AisFrameDecoder.h"
#include "AisFrame.h"
#include "AisMessage.h"
#include "DemoMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Collector {
  std::vector<std::string> sentences;
};

class FrameDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { useChannel('A'); }

  void useChannel(char channel) {
    decoder = std::make_unique<AisFrameDecoder>(channel, [this](const char* s) { out.sentences.emplace_back(s); });
  }
  void feed(const AisBits& bits) {
    for (uint8_t b : bits) decoder->decodeBit(b);
  }
  // A whole transmission as the receiver sees it after NRZI decoding.
  void send(const AisBits& message) {
    feed(frameBits(padToBytes(message)));
    feed(AisBits(8, 1));  // carrier off: the level holds
  }

  Collector out;
  std::unique_ptr<AisFrameDecoder> decoder;
};

TEST_F(FrameDecoderTest, PositionReportIsOneSentenceWithoutFillBits) {
  useChannel('B');
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  ASSERT_EQ(message.size(), 168u);
  send(message);
  ASSERT_EQ(out.sentences.size(), 1u);
  const std::string& s = out.sentences[0];
  EXPECT_EQ(s.rfind("!AIVDM,1,1,,B,", 0), 0u) << s;
  EXPECT_EQ(s.size(), 14 + 28 + 5u);
  EXPECT_EQ(s.substr(14 + 28, 3), ",0*");
  EXPECT_EQ(out.sentences, encodeSentences(message, 'B', 0));
  EXPECT_EQ(decoder->framesAccepted(), 1u);
}

TEST_F(FrameDecoderTest, MessageOf272BitsCarriesFillBits4) {
  const AisBits message = aidToNavigation(992446001, "EAST BUOY 3", 4.1, 52.0);
  ASSERT_EQ(message.size(), 272u);
  send(message);
  ASSERT_EQ(out.sentences.size(), 1u);
  EXPECT_NE(out.sentences[0].find(",4*"), std::string::npos) << out.sentences[0];
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 0));
}

TEST_F(FrameDecoderTest, MessageOf424BitsIsTwoSentencesWithTheIdentifier) {
  // Three messages before it: single-sentence ones advance the identifier too.
  for (int i = 0; i < 3; ++i) send(positionReport(1, 1, 0, 0, 0, 0));
  ASSERT_EQ(decoder->messageId(), 3);
  out.sentences.clear();
  const AisBits message = staticVoyageData(244123456, "PD1234", "NORTHERN STAR", "ROTTERDAM");
  ASSERT_EQ(message.size(), 424u);
  send(message);
  ASSERT_EQ(out.sentences.size(), 2u);
  EXPECT_EQ(out.sentences[0].rfind("!AIVDM,2,1,3,A,", 0), 0u);
  EXPECT_EQ(out.sentences[0].size(), 15 + 56 + 5u);
  EXPECT_EQ(out.sentences[0].substr(15 + 56, 3), ",0*");
  EXPECT_EQ(out.sentences[1].rfind("!AIVDM,2,2,3,A,", 0), 0u);
  EXPECT_EQ(out.sentences[1].size(), 15 + 15 + 5u);
  EXPECT_EQ(out.sentences[1].substr(15 + 15, 3), ",2*");
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 3));
  EXPECT_EQ(decoder->messageId(), 4);
}

TEST_F(FrameDecoderTest, IdentifiersRunZeroToNineThenWrap) {
  const AisBits multi = binaryBroadcast(2442000, 304, 0x5A3C96E1u);
  const AisBits single = positionReport(1, 1, 0, 0, 0, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 11; ++i) {
    send(multi);
    const auto two = encodeSentences(multi, 'A', i % 10);
    expected.insert(expected.end(), two.begin(), two.end());
  }
  EXPECT_EQ(out.sentences, expected);
  // A single-sentence message has no identifier field but still advances it.
  out.sentences.clear();
  send(single);
  send(multi);
  EXPECT_EQ(out.sentences[1].substr(0, 15), "!AIVDM,2,1,2,A,");
}

class DroppedTypeTest : public FrameDecoderTest, public ::testing::WithParamInterface<int> {};

TEST_P(DroppedTypeTest, GoodFrameOfUnknownTypeGivesNothingAndKeepsTheIdentifier) {
  send(rawMessage(GetParam(), 168));
  EXPECT_TRUE(out.sentences.empty());
  EXPECT_EQ(decoder->framesAccepted(), 1u);  // the CRC was good
  EXPECT_EQ(decoder->messageId(), 0);
  const AisBits multi = binaryBroadcast(2442000, 304, 1);
  send(multi);
  EXPECT_EQ(out.sentences, encodeSentences(multi, 'A', 0));
}

INSTANTIATE_TEST_SUITE_P(Types, DroppedTypeTest, ::testing::Values(0, 28, 45, 63));

TEST_F(FrameDecoderTest, StuffedZerosAreDroppedAndLongRunsOfOnesSurvive) {
  AisBitWriter w;
  w.put(8, 6).put(0, 2).put(0x3FFFFFFF, 30).put(0, 2).put(1, 10).put(31, 6);
  for (int i = 0; i < 96; ++i) w.put(1, 1);  // forces a stuffed 0 after every five 1s
  const AisBits body = stuffedFrameBody(w.bits());
  int stuffed = static_cast<int>(body.size()) - static_cast<int>(w.bits().size()) - 16;
  ASSERT_GT(stuffed, 20);
  send(w.bits());
  EXPECT_EQ(out.sentences, encodeSentences(w.bits(), 'A', 0));
}

TEST_F(FrameDecoderTest, SixOnesInsideTheDataEndTheFrame) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  AisBits bits = frameBits(message);
  // Six 1s right after the start flag: read as a closing flag, far too short.
  const std::size_t dataStart = kAisTrainingBits + 8;
  bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(dataStart), {1, 1, 1, 1, 1, 1, 0});
  feed(bits);
  EXPECT_TRUE(out.sentences.empty());
  EXPECT_EQ(decoder->framesAccepted(), 0u);
  EXPECT_GE(decoder->framingFailures(), 1u);
}

TEST(CrcTest, DataPlusFrameCheckSequenceLeavesTheResidue) {
  const std::vector<uint8_t> data = {0x14, 0x23, 0x9A, 0xFF, 0x00, 0x7E};
  std::vector<uint8_t> frame = data;
  const uint16_t fcs = frameCheckSequence(data);
  frame.push_back(static_cast<uint8_t>(fcs & 0xFF));
  frame.push_back(static_cast<uint8_t>(fcs >> 8));
  EXPECT_EQ(aisCrc16(frame.data(), static_cast<int>(frame.size())), 0x0F47);
  frame[2] ^= 0x10;
  EXPECT_NE(aisCrc16(frame.data(), static_cast<int>(frame.size())), 0x0F47);
  // The well-known check value of this CRC over "123456789".
  const std::string check = "123456789";
  EXPECT_EQ(aisCrc16(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x906E);
}

TEST_F(FrameDecoderTest, FlippedBitCountsAsCrcFailure) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  AisBits bits = frameBits(message);
  bits[kAisTrainingBits + 8 + 40] ^= 1;
  feed(bits);
  feed(AisBits(8, 1));
  EXPECT_TRUE(out.sentences.empty());
  EXPECT_EQ(decoder->crcFailures(), 1u);
}

// A damaged closing flag that leaves some bits beyond the checked bytes: only
// the bytes the CRC covered may come out, never bits left over from an earlier,
// longer message.
TEST_F(FrameDecoderTest, BitsBeyondTheCheckedBytesAreNotEmitted) {
  send(binaryBroadcast(2442000, 304, 0xFFFFFFFFu));  // fills the message buffer with 1s
  out.sentences.clear();
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  AisBits bits;
  for (int i = 0; i < kAisTrainingBits; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  const AisBits flag = {0, 1, 1, 1, 1, 1, 1, 0};
  bits.insert(bits.end(), flag.begin(), flag.end());
  const AisBits body = stuffedFrameBody(message);
  bits.insert(bits.end(), body.begin(), body.end());
  bits.insert(bits.end(), {0, 1, 0, 0});  // noise before the closing flag
  bits.insert(bits.end(), flag.begin(), flag.end());
  feed(bits);
  ASSERT_EQ(decoder->framesAccepted(), 2u);
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 1));
}

// With whole bytes only (the coherent demodulator's repairs), the same frame
// with four bits too many is a framing failure, while a clean frame of a
// whole number of bytes still comes out.
TEST_F(FrameDecoderTest, WholeBytesOnlyRejectsAFrameWithLeftoverBits) {
  decoder->setWholeBytesOnly(true);
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  AisBits bits;
  for (int i = 0; i < kAisTrainingBits; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  const AisBits flag = {0, 1, 1, 1, 1, 1, 1, 0};
  bits.insert(bits.end(), flag.begin(), flag.end());
  const AisBits body = stuffedFrameBody(message);
  bits.insert(bits.end(), body.begin(), body.end());
  bits.insert(bits.end(), {0, 1, 0, 0});
  bits.insert(bits.end(), flag.begin(), flag.end());
  feed(bits);
  EXPECT_EQ(decoder->framesAccepted(), 0u);
  EXPECT_EQ(decoder->framingFailures(), 1u);
  EXPECT_TRUE(out.sentences.empty());
  send(message);
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 0));
}

// A receiver that found the start itself (through a wrong bit in the flag)
// hands the frame body over directly; a frame being collected is dropped
// for the new start without counting as a failure.
TEST_F(FrameDecoderTest, FrameStartedFromOutsideDecodesAndReplacesAFrameBeingCollected) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  AisBits bits;
  for (int i = 0; i < kAisTrainingBits; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  bits.insert(bits.end(), {0, 1, 1, 0, 1, 1, 1, 0});  // a flag with its fourth bit wrong
  feed(bits);
  EXPECT_NE(decoder->state(), AisFrameDecoder::State::kFrameData);
  decoder->startFrameAfterFlag();
  feed({1, 0, 1, 1, 0, 0, 1});  // bits taken for a frame that is not one
  decoder->startFrameAfterFlag();
  EXPECT_EQ(decoder->state(), AisFrameDecoder::State::kFrameData);
  const AisBits body = stuffedFrameBody(message);
  feed(body);
  feed({0, 1, 1, 1, 1, 1, 1, 0});
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 0));
  EXPECT_EQ(decoder->framingFailures(), 0u);
  EXPECT_EQ(decoder->crcFailures(), 0u);
}

// A start flag broken off in its last step must not spoil the search for the
// next one.
class StartFlagResetTest : public FrameDecoderTest, public ::testing::WithParamInterface<AisBits> {};

TEST_P(StartFlagResetTest, NextFrameIsFoundAfterAResetInTheFlagEnd) {
  AisBits bits;
  for (int i = 0; i < 20; ++i) bits.push_back(static_cast<uint8_t>(i & 1));
  const AisBits& broken = GetParam();
  bits.insert(bits.end(), broken.begin(), broken.end());
  feed(bits);
  EXPECT_EQ(decoder->state(), AisFrameDecoder::State::kPreambleSearch);
  const AisBits message = positionReport(3, 211987654, 8.1, 53.5, 0.1, 301.0);
  send(message);
  EXPECT_EQ(out.sentences, encodeSentences(message, 'A', 0));
}

INSTANTIATE_TEST_SUITE_P(Breaks, StartFlagResetTest,
                         ::testing::Values(AisBits{0, 1, 1, 1, 1, 1, 1, 1},  // seven 1s
                                           AisBits{0, 1, 1, 1, 1, 1, 0}));      // only five 1s

}  // namespace

namespace {

struct LengthCase {
  int dataBits;        // application bits after the 56-bit header
  bool keptByDefault;  // within the default raw bit limit
};

class FrameLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The default limit drops frames over 424 data bits; the long-frame limit
// keeps every length up to five slots, with the same sentences as
// writeMessage makes from the bits, and a frame callback gets the bits
// instead of the sentences.
TEST_P(FrameLengthTest, DefaultAndLongFrameLimits) {
  const AisBits message = binaryBroadcast(244123456, GetParam().dataBits, 0xC3A5F00Fu);
  const AisBits frame = frameBits(padToBytes(message));
  auto run = [&frame](AisFrameDecoder& d) {
    for (uint8_t b : frame) d.decodeBit(b);
    for (int i = 0; i < 8; ++i) d.decodeBit(1);
  };
  std::vector<std::string> byDefault;
  AisFrameDecoder standard('A', [&byDefault](const char* s) { byDefault.emplace_back(s); });
  run(standard);
  EXPECT_EQ(!byDefault.empty(), GetParam().keptByDefault);

  std::vector<std::string> longSentences;
  AisFrameDecoder longFrames('A', [&longSentences](const char* s) { longSentences.emplace_back(s); },
                             AisFrameDecoder::kLongFrameRawBitsLimit);
  run(longFrames);
  EXPECT_EQ(longSentences, encodeSentences(padToBytes(message), 'A', 0));

  std::vector<uint8_t> frameBitsOut;
  std::vector<std::string> none;
  AisFrameDecoder framesOnly('A', [&none](const char* s) { none.emplace_back(s); },
                             AisFrameDecoder::kLongFrameRawBitsLimit);
  framesOnly.setFrameCallback(
      [&frameBitsOut](const uint8_t* bits, int count) { frameBitsOut.assign(bits, bits + count); });
  run(framesOnly);
  EXPECT_TRUE(none.empty());
  const AisBits padded = padToBytes(message);
  EXPECT_EQ(frameBitsOut, std::vector<uint8_t>(padded.begin(), padded.end()));

  std::vector<std::string> written;
  AisFrameDecoder writer('A', [&written](const char* s) { written.emplace_back(s); });
  writer.writeMessage(frameBitsOut.data(), static_cast<int>(frameBitsOut.size()));
  EXPECT_EQ(written, longSentences);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameLengthTest,
                         ::testing::Values(LengthCase{300, true}, LengthCase{376, false}, LengthCase{600, false},
                                           LengthCase{952, false}));

}  // namespace
