// The coherent path's block layer, fed bit by bit as the demodulator does
// after a sync: terminator search, correction, limits and fields.
#include "CorrectingBlockDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcarsFrame.h"
#include "RadioTestSupport.h"

using namespace acarsgen;

namespace {

constexpr float kFirm = 1.0f;
constexpr float kDoubtful = 0.1f;

// The characters after SOH of a transmission: block, terminator, check
// sequence, DEL.
std::vector<uint8_t> afterSync(const std::string& body, uint8_t terminator = kEtx) {
  const std::vector<uint8_t> all = rawTransmission(body, terminator);
  return {all.begin() + static_cast<long>(TransmissionLayout().block), all.end()};
}

struct Fed {
  CorrectingBlockDecoder::Step last = CorrectingBlockDecoder::Step::More;
  std::size_t charactersUsed = 0;
};

// Feeds the bytes until the decoder stops asking; bits listed in `doubtful`
// (as 8 × byte + bit) get a low reliability.
Fed feed(CorrectingBlockDecoder& d, const std::vector<uint8_t>& bytes, const std::vector<int>& doubtful = {}) {
  d.start();
  Fed f;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int b = 0; b < 8; ++b) {
      const int index = static_cast<int>(8 * i) + b;
      const bool weak = std::find(doubtful.begin(), doubtful.end(), index) != doubtful.end();
      f.last = d.pushBit((bytes[i] >> b) & 1u, weak ? kDoubtful : kFirm);
      if (f.last != CorrectingBlockDecoder::Step::More) {
        f.charactersUsed = i + 1;
        return f;
      }
    }
  }
  f.charactersUsed = bytes.size();
  return f;
}

const std::string kDownlink = std::string("2..N123A\x15H13\x02") + "M01AXX1234HELLO";

}  // namespace

TEST(CorrectingBlockDecoder, CleanBlockCompletesTwoCharactersAfterItsTerminator) {
  CorrectingBlockDecoder d;
  const std::vector<uint8_t> bytes = afterSync(kDownlink);
  const Fed f = feed(d, bytes);
  EXPECT_EQ(f.last, CorrectingBlockDecoder::Step::Complete);
  EXPECT_EQ(f.charactersUsed, kDownlink.size() + 3);  // the DEL after the check sequence is not needed
  EXPECT_EQ(d.message().addr, "N123A");
  EXPECT_EQ(d.message().msgno, "M01A");
  EXPECT_EQ(d.message().flightid, "XX1234");
  EXPECT_EQ(d.message().text, "HELLO");
  EXPECT_EQ(d.correctedBits(), 0);
}

TEST(CorrectingBlockDecoder, EtbEndsABlockLikeEtx) {
  CorrectingBlockDecoder d;
  EXPECT_EQ(feed(d, afterSync(kDownlink, kEtb)).last, CorrectingBlockDecoder::Step::Complete);
  EXPECT_EQ(d.message().text, "HELLO");
}

TEST(CorrectingBlockDecoder, CorruptedTerminatorIsFoundAndRepaired) {
  CorrectingBlockDecoder d;
  std::vector<uint8_t> bytes = afterSync(kDownlink);
  const std::size_t terminator = kDownlink.size();
  bytes[terminator] ^= 0x10;
  const Fed f = feed(d, bytes, {static_cast<int>(8 * terminator + 4)});
  EXPECT_EQ(f.last, CorrectingBlockDecoder::Step::Complete);
  EXPECT_EQ(d.message().text, "HELLO");
  EXPECT_EQ(d.correctedBits(), 1);
}

// 'C' with a flipped parity bit is one bit away from ETX: tried as the end of
// the block, refused, and repaired as part of the text when the real ETX comes.
TEST(CorrectingBlockDecoder, TextCharacterLookingLikeACorruptedEtxIsNotTheEnd) {
  const std::string body = std::string("2..N123A\x15H1C\x02") + "ABCDEFGHIJ";
  std::vector<uint8_t> bytes = afterSync(body);
  const std::size_t c = body.find('C', 13);
  bytes[c] ^= 0x80;
  CorrectingBlockDecoder d;
  const Fed f = feed(d, bytes, {static_cast<int>(8 * c + 7)});
  EXPECT_EQ(f.last, CorrectingBlockDecoder::Step::Complete);
  EXPECT_EQ(d.message().text, "ABCDEFGHIJ");
  EXPECT_EQ(d.correctedBits(), 1);
}

TEST(CorrectingBlockDecoder, FirmlyDecidedErrorsAreNotCorrected) {
  CorrectingBlockDecoder d;
  std::vector<uint8_t> bytes = afterSync(kDownlink);
  bytes[15] ^= 0x02;
  EXPECT_NE(feed(d, bytes).last, CorrectingBlockDecoder::Step::Complete);
}

TEST(CorrectingBlockDecoder, TwelveCharacterBlockIsNotAMessage) {
  CorrectingBlockDecoder d;
  const std::string body = "2..N123A\x15H1C";  // 12 characters, ETX right after the block id
  EXPECT_NE(feed(d, afterSync(body)).last, CorrectingBlockDecoder::Step::Complete);
}

TEST(CorrectingBlockDecoder, TextsLongerThanTwoHundredTwentyCharacters) {
  CorrectingBlockDecoder d;
  std::string text;
  for (int i = 0; i < 400; ++i) text += static_cast<char>('A' + i % 26);
  ASSERT_EQ(feed(d, afterSync(std::string("2..N123A\x15H1C\x02") + text)).last,
            CorrectingBlockDecoder::Step::Complete);
  EXPECT_EQ(d.message().text, text);
}

TEST(CorrectingBlockDecoder, GivesUpAfterTheLongestBlock) {
  CorrectingBlockDecoder d;
  const std::vector<uint8_t> noTerminator(CorrectingBlockDecoder::kMaxCharacters + 10, withOddParity('A'));
  const Fed f = feed(d, noTerminator);
  EXPECT_EQ(f.last, CorrectingBlockDecoder::Step::GiveUp);
  EXPECT_EQ(f.charactersUsed, CorrectingBlockDecoder::kMaxCharacters);
  // and starts afresh
  EXPECT_EQ(feed(d, afterSync(kDownlink)).last, CorrectingBlockDecoder::Step::Complete);
}
