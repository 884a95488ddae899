// Bit-error correction with the block check sequence: which error patterns
// are repaired, which are refused, and that a repair restores the block.
#include "AcarsErrorCorrector.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "AcarsFrame.h"

using namespace acarsgen;

namespace {

// Mode … ETX with parity, then the two check characters: 36 bytes.
std::vector<uint8_t> goodBlock() {
  AcarsBlock b;
  b.addr = "G-EUPT";
  b.label = "H1";
  b.blockid = '4';
  b.msgno = "M12A";
  b.flightid = "BA0117";
  b.text = "/POS N51280W000270";
  std::vector<uint8_t> bytes = encodeBlock(b);
  const uint16_t bcs = blockCheckSequence(bytes);
  bytes.push_back(static_cast<uint8_t>(bcs & 0xFF));
  bytes.push_back(static_cast<uint8_t>(bcs >> 8));
  return bytes;
}

struct Flip {
  int byte;  // negative: counted from the end (−1 the last check character)
  int bit;
};

struct CorrectionCase {
  const char* name;
  std::vector<Flip> flips;
  bool accepted;
  int correctedBits;
};

void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }

void apply(std::vector<uint8_t>& bytes, const std::vector<Flip>& flips) {
  for (const Flip& f : flips) {
    const auto at = static_cast<std::size_t>(f.byte >= 0 ? f.byte : static_cast<int>(bytes.size()) + f.byte);
    bytes[at] ^= static_cast<uint8_t>(1u << f.bit);
  }
}

class CorrectionTest : public ::testing::TestWithParam<CorrectionCase> {};

}  // namespace

TEST_P(CorrectionTest, RepairsOrRefuses) {
  const std::vector<uint8_t> good = goodBlock();
  std::vector<uint8_t> received = good;
  apply(received, GetParam().flips);
  std::vector<uint8_t> work = received;
  const AcarsErrorCorrector::Result r = AcarsErrorCorrector::correct(work.data(), work.size());
  EXPECT_EQ(r.accepted, GetParam().accepted);
  if (r.accepted) {
    EXPECT_EQ(r.correctedBits, GetParam().correctedBits);
    EXPECT_EQ(work, good) << "a repair must give back the block that was sent";
  } else {
    EXPECT_EQ(work, received) << "a refused block is left as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CorrectionTest,
    ::testing::Values(
        CorrectionCase{"Clean", {}, true, 0},
        CorrectionCase{"OneBitInTheAddress", {{3, 5}}, true, 1},
        CorrectionCase{"OneParityBit", {{20, 7}}, true, 1},
        CorrectionCase{"OneBitInTheTerminator", {{-3, 0}}, true, 1},
        CorrectionCase{"OneBitInTheCheckSequence", {{-1, 6}}, true, 1},
        CorrectionCase{"TwoBitsInTwoCharacters", {{0, 1}, {30, 4}}, true, 2},
        CorrectionCase{"TwoBitsInOneCharacter", {{17, 0}, {17, 6}}, true, 2},
        CorrectionCase{"OneBitInTheTextOneInTheCheckSequence", {{25, 2}, {-2, 3}}, true, 2},
        CorrectionCase{"ThreeBitsInThreeCharacters", {{2, 0}, {15, 3}, {33, 7}}, true, 3},
        CorrectionCase{"ThreeBitsInOneCharacterRefused", {{10, 1}, {10, 2}, {10, 3}}, false, 0},
        CorrectionCase{"TwoInOneCharacterAndOneElsewhereRefused", {{10, 1}, {10, 2}, {22, 5}}, false, 0},
        CorrectionCase{"FourCharactersWithBadParityRefused", {{1, 0}, {9, 1}, {18, 2}, {27, 3}}, false, 0},
        CorrectionCase{"TwoBitsInTheCheckSequenceRefused", {{-1, 0}, {-2, 7}}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A block whose check sequence is right but one of whose characters has even
// parity never left a transmitter: it is refused, not "corrected".
TEST(AcarsErrorCorrector, ParityMismatchUnderAGoodCheckIsRefused) {
  std::vector<uint8_t> block = encodeBlock(AcarsBlock{'2', "N123A", 0x15, "H1", 'C', "", "", "TEXT"});
  block[14] ^= 0x80;  // a text character with the wrong parity, sent with its check sequence
  const uint16_t bcs = blockCheckSequence(block);
  block.push_back(static_cast<uint8_t>(bcs & 0xFF));
  block.push_back(static_cast<uint8_t>(bcs >> 8));
  EXPECT_FALSE(AcarsErrorCorrector::correct(block.data(), block.size()).accepted);
}

// The check register points at one bit of a character whose parity is good,
// while another character's parity is bad: the two disagree, so nothing is
// changed.
TEST(AcarsErrorCorrector, SyndromeAwayFromTheBadParityCharacterIsRefused) {
  std::vector<uint8_t> bytes = goodBlock();
  const std::size_t bits = 8 * bytes.size();
  const auto syndromeAt = [&](int byte, int bit) {
    return AcarsErrorCorrector::syndromeOfPosition(bits - 1 - static_cast<std::size_t>(8 * byte + bit));
  };
  bytes[5] ^= 0x04;  // parity of character 5 now bad
  // Change the check characters so that the syndrome is that of character 12, bit 3.
  const uint16_t shift = syndromeAt(5, 2) ^ syndromeAt(12, 3);
  for (int p = 0; p < 16; ++p) {
    if (((shift >> p) & 1) == 0) continue;
    bytes[bytes.size() - 1 - static_cast<std::size_t>(p / 8)] ^= static_cast<uint8_t>(1u << (7 - p % 8));
  }
  ASSERT_EQ(AcarsErrorCorrector::syndrome(bytes.data(), bytes.size()), syndromeAt(12, 3));
  std::vector<uint8_t> work = bytes;
  EXPECT_FALSE(AcarsErrorCorrector::correct(work.data(), work.size()).accepted);
  EXPECT_EQ(work, bytes);
}

// With reliabilities, a pattern is only taken when every bit it flips was a
// doubtful decision.
TEST(AcarsErrorCorrector, FirmBitsAreNotFlipped) {
  const std::vector<uint8_t> good = goodBlock();
  std::vector<uint8_t> received = good;
  received[7] ^= 0x10;
  received[19] ^= 0x01;
  std::vector<float> reliability(8 * good.size(), 1.0f);
  reliability[8 * 7 + 4] = 0.1f;
  reliability[8 * 19 + 0] = 0.9f;  // decided firmly, yet wrong: not believable enough
  std::vector<uint8_t> work = received;
  EXPECT_FALSE(AcarsErrorCorrector::correct(work.data(), work.size(), reliability.data(), 0.5f).accepted);
  reliability[8 * 19 + 0] = 0.3f;
  const auto r = AcarsErrorCorrector::correct(work.data(), work.size(), reliability.data(), 0.5f);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.correctedBits, 2);
  EXPECT_EQ(work, good);
}

TEST(AcarsErrorCorrector, SingleBitSyndromesMatchTheCheckRegister) {
  // An error in the last bit leaves 1; every position leaves x^p mod g, the
  // register's own division.
  std::vector<uint8_t> bytes = goodBlock();
  for (std::size_t s : {std::size_t{0}, std::size_t{7}, std::size_t{100}, 8 * bytes.size() - 1}) {
    std::vector<uint8_t> one = bytes;
    one[s / 8] ^= static_cast<uint8_t>(1u << (s % 8));
    EXPECT_EQ(AcarsErrorCorrector::syndrome(one.data(), one.size()),
              AcarsErrorCorrector::syndromeOfPosition(8 * bytes.size() - 1 - s))
        << s;
  }
}
