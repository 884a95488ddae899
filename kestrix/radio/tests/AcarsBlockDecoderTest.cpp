// Block state machine, check register and field extraction, fed bit by bit.
#include "AcarsBlockDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "AcarsFrame.h"
#include "RadioTestSupport.h"

using acarsgen::AcarsBlock;
using acarsgen::encodeTransmission;

namespace {

// Feeds bytes (least significant bit first) and returns every completed block.
std::vector<Message> feed(AcarsBlockDecoder& decoder, const std::vector<uint8_t>& bytes) {
  // Collects every block the decoder completes: pushBit returns true only on completion, and
  // message() is copied at once. Taking the decoder by reference lets a test push several streams
  // through one decoder, which keeps its state and counters between them.
  std::vector<Message> out;
  for (uint8_t b : bytes) {
    for (int i = 0; i < 8; ++i) {
      // Bits go least significant first, the order a transmission's bytes are sent in: for 0x2B
      // they go 1, 1, 0, 1, 0, 1, 0, 0.
      if (decoder.pushBit((b >> i) & 1u)) out.push_back(decoder.message());
    }
  }
  return out;
}

// Uses a new decoder per stream, so nothing from an earlier test carries over.
std::vector<Message> decode(const std::vector<uint8_t>& bytes) {
  AcarsBlockDecoder decoder;
  return feed(decoder, bytes);
}

// A downlink block has mode '2', a digit block id and NAK in the ack field. msgno and flightid are
// set apart from the text, and DownlinkFieldsAreSplitOffTheText expects all three back as separate
// fields.
AcarsBlock downlink() {
  AcarsBlock b;
  b.mode = '2';
  b.addr = "N123A";
  b.ack = static_cast<char>(acarsgen::kNak);
  b.label = "H1";
  b.blockid = '3';
  b.msgno = "M01A";
  b.flightid = "XX1234";
  b.text = "HELLO";
  return b;
}

// The same block becomes an uplink through a letter block id, with '3' in the ack field; its text
// is given whole, because the decoder leaves uplink text unsplit.
AcarsBlock uplink() {
  AcarsBlock b = downlink();
  b.blockid = 'C';
  b.ack = '3';
  b.text = "M01AXX1234HELLO";  // no split for uplinks, whatever the text looks like
  return b;
}

}  // namespace

TEST(AcarsBlockDecoder, DownlinkFieldsAreSplitOffTheText) {
  const auto messages = decode(encodeTransmission(downlink()));
  ASSERT_EQ(messages.size(), 1u);
  const Message& m = messages[0];
  EXPECT_EQ(m.mode, '2');
  EXPECT_EQ(m.addr, "N123A");
  EXPECT_EQ(m.ack, Message::kNak);
  EXPECT_EQ(m.label, "H1");
  EXPECT_EQ(m.blockid, '3');
  EXPECT_EQ(m.textDelimiter, Message::kStx);
  EXPECT_EQ(m.msgno, "M01A");
  EXPECT_EQ(m.flightid, "XX1234");
  EXPECT_EQ(m.text, "HELLO");
}

TEST(AcarsBlockDecoder, UplinkKeepsWholeTextAndNoSplitFields) {
  const auto messages = decode(encodeTransmission(uplink()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].blockid, 'C');
  EXPECT_EQ(messages[0].msgno, "");
  EXPECT_EQ(messages[0].flightid, "");
  EXPECT_EQ(messages[0].text, "M01AXX1234HELLO");
}

// Field rules that depend on single characters of the block.
struct FieldCase {
  const char* name;
  std::string body;  // mode … text, parity added by the helper
  const char* addr;
  const char* label;
  char blockid;
  const char* msgno;
  const char* flightid;
  const char* text;
};

class AcarsFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(AcarsFieldTest, Extracts) {
  const FieldCase& c = GetParam();
  const auto messages = decode(rawTransmission(c.body));
  ASSERT_EQ(messages.size(), 1u);
  const Message& m = messages[0];
  EXPECT_EQ(m.addr, c.addr);
  EXPECT_EQ(m.label, c.label);
  EXPECT_EQ(m.blockid, c.blockid);
  EXPECT_EQ(m.msgno, c.msgno);
  EXPECT_EQ(m.flightid, c.flightid);
  EXPECT_EQ(m.text, c.text);
}

// These cases pin down several rules. Leading dots of the address are dropped but an inner dot is
// kept. A DEL as the second label character reads as 'd'. A NUL block id reads as a space; the
// length 25 is passed because a C string would end at the NUL. A letter block id or mode 'a'
// leaves the text unsplit. A short downlink text fills msgno, then flightid. In the text, tab and
// 0x01 become '?', while CR, LF and DEL stay. "\x7f" "B" is split so B is not read into the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcarsFieldTest,
    ::testing::Values(
        FieldCase{"DelLabel", std::string("2.N123AA\x15_\x7f" "B\x02" "TEXT"), "N123AA", "_d", 'B', "", "", "TEXT"},
        FieldCase{"TwoDots", std::string("2..N123A\x15H13\x02" "M01AXX1234HELLO"), "N123A", "H1", '3', "M01A",
                  "XX1234", "HELLO"},
        FieldCase{"SevenDots", std::string("2.......\x15H1A\x02" "X"), "", "H1", 'A', "", "", "X"},
        FieldCase{"InnerDotKept", std::string("2.N1.23A\x15H1A\x02" "X"), "N1.23A", "H1", 'A', "", "", "X"},
        FieldCase{"ShortDownlinkText", std::string("2.N123AA\x15H13\x02" "M01"), "N123AA", "H1", '3', "M01", "", ""},
        FieldCase{"DownlinkWithoutText", std::string("2.N123AA\x15H13\x02" "M01AXX12"), "N123AA", "H1", '3', "M01A",
                  "XX12", ""},
        FieldCase{"ZeroBlockIdIsSpace", std::string("2.N123AA\x15H1\x00\x02" "M01AXX1234HI", 25), "N123AA", "H1",
                  ' ', "M01A", "XX1234", "HI"},
        FieldCase{"LowerCaseModeNoSplit", std::string("a.N123AA\x15H13\x02" "M01AXX1234HI"), "N123AA", "H1", '3',
                  "", "", "M01AXX1234HI"},
        FieldCase{"ControlCharsBecomeQuestionMarks", std::string("2.N123AA\x15H1A\x02" "A\tB\r\nC\x01\x7f"),
                  "N123AA", "H1", 'A', "", "", "A?B\r\nC?\x7f"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// Ending the block with ETB in place of ETX must not change what is delivered.
TEST(AcarsBlockDecoder, EtbTerminatedBlockDecodesLikeEtx) {
  AcarsBlock b = downlink();
  b.etb = true;
  const auto messages = decode(encodeTransmission(b));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "HELLO");
}

// A block too short to hold text is dropped, and the decoder must still be in step to deliver the
// transmission appended right after it.
TEST(AcarsBlockDecoder, TwelveCharacterBlockIsDroppedAndDecodingGoesOn) {
  AcarsBlock noText = uplink();
  noText.hasText = false;  // mode … block id, then ETX: 12 characters
  auto bytes = encodeTransmission(noText);
  const auto next = encodeTransmission(downlink());
  bytes.insert(bytes.end(), next.begin(), next.end());
  const auto messages = decode(bytes);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "HELLO");
}

TEST(AcarsBlockDecoder, BadBlockCheckIsDropped) {
  const TransmissionLayout at;
  // One flip at each place shows that the check covers the address, the text and the check
  // sequence itself.
  for (std::size_t offset : {at.block + 3, at.block + 14, at.block + 28 /* first BCS byte */}) {
    auto bytes = encodeTransmission(downlink());
    // XOR with 0x04 changes a single bit, so only one bit is wrong in the whole transmission.
    bytes[offset] ^= 0x04;
    EXPECT_TRUE(decode(bytes).empty()) << "corrupted byte " << offset;
  }
}

// Reuses one decoder. Two bad blocks raise both the external counter and failedChecks to 2, and a
// good uplink afterwards still decodes without adding to either.
TEST(AcarsBlockDecoder, BadBlockChecksAreCountedGoodBlocksAreNot) {
  MetricCounter failures;
  AcarsBlockDecoder decoder;
  decoder.setCrcFailureCounter(&failures);
  EXPECT_EQ(feed(decoder, encodeTransmission(downlink())).size(), 1u);
  EXPECT_EQ(failures.value(), 0u);
  auto bad = encodeTransmission(downlink());
  bad[TransmissionLayout().block + 14] ^= 0x04;
  EXPECT_TRUE(feed(decoder, bad).empty());
  EXPECT_TRUE(feed(decoder, bad).empty());
  EXPECT_EQ(failures.value(), 2u);
  EXPECT_EQ(feed(decoder, encodeTransmission(uplink())).size(), 1u);
  EXPECT_EQ(failures.value(), 2u);
  EXPECT_EQ(decoder.failedChecks(), 2u);
}

TEST(AcarsBlockDecoder, BlockLengthLimit) {
  // Uplink: 13 header characters + text. 243 characters are kept, 244 drop the block.
  const std::string header = std::string("2.N123AA\x15H1A\x02", 13);
  // 13 + 230 = 243 characters are kept; at 244 the block is over the limit and is dropped.
  EXPECT_EQ(decode(rawTransmission(header + std::string(230, 'x'))).size(), 1u);
  EXPECT_TRUE(decode(rawTransmission(header + std::string(231, 'x'))).empty());
  // A terminator that never comes: the decoder gives up and catches the next block.
  std::vector<uint8_t> runaway = encodeTransmission(downlink());
  // The transmission is cut eight characters into the block, so no terminator comes, then 300 'x'
  // with good parity follow, more than the 243 allowed. The decoder must abandon the block on
  // length alone and still find the transmission that follows.
  runaway.resize(TransmissionLayout().block + 8);
  runaway.insert(runaway.end(), 300, acarsgen::withOddParity('x'));
  const auto next = encodeTransmission(downlink());
  runaway.insert(runaway.end(), next.begin(), next.end());
  EXPECT_EQ(decode(runaway).size(), 1u);
}

// Flipping the parity bit makes a synchronisation character wrong without
// moving the character boundary the pre-key search finds.
class SyncToleranceTest : public ::testing::TestWithParam<std::pair<std::vector<int>, bool>> {};

TEST_P(SyncToleranceTest, AtMostTwoWrongCharacters) {
  const auto& [wrong, accepted] = GetParam();
  auto bytes = encodeTransmission(downlink());
  // 0x80 is the top bit, the parity bit of a character sent least significant bit first, so only
  // that character's parity check fails.
  for (int k : wrong) bytes[TransmissionLayout().sync + static_cast<std::size_t>(k)] ^= 0x80;
  EXPECT_EQ(decode(bytes).size(), accepted ? 1u : 0u);
}

// Up to two wrong synchronisation characters at any of the indices 0–4 are tolerated; three or
// more drop the transmission.
INSTANTIATE_TEST_SUITE_P(Cases, SyncToleranceTest,
                         ::testing::Values(std::make_pair(std::vector<int>{}, true),
                                           std::make_pair(std::vector<int>{0, 1}, true),
                                           std::make_pair(std::vector<int>{2, 4}, true),
                                           std::make_pair(std::vector<int>{3, 4}, true),
                                           std::make_pair(std::vector<int>{0, 1, 2}, false),
                                           std::make_pair(std::vector<int>{1, 3, 4}, false),
                                           std::make_pair(std::vector<int>{0, 1, 2, 3, 4}, false)),
                         [](const auto& info) {
                           // Builds names such as Wrong013 from the flipped indices; the empty
                           // list gets NoneWrong in place of a bare Wrong.
                           std::string name = "Wrong";
                           for (int k : info.param.first) name += std::to_string(k);
                           return info.param.first.empty() ? std::string("NoneWrong") : name;
                         });

TEST(AcarsBlockDecoder, FindsCharacterBoundaryFromAnyBitOffset) {
  // Junk bits before the pre-key put the character boundary anywhere; the
  // pre-key search must realign on '+' whatever the offset.
  std::mt19937 rng(7);
  for (int offset = 0; offset < 8; ++offset) {
    for (int prekey : {3, 16}) {
      AcarsBlockDecoder decoder;
      // The 40 + offset random bits shift the transmission by offset bits against a byte boundary;
      // the fixed seed keeps the junk the same on every run.
      for (int i = 0; i < 40 + offset; ++i) decoder.pushBit(rng() & 1u);
      const auto messages = feed(decoder, encodeTransmission(downlink(), prekey));
      EXPECT_EQ(messages.size(), 1u) << "offset " << offset << " pre-key " << prekey;
    }
  }
}

// Twenty transmissions each follow 150 random bytes from a fixed seed. All twenty must come out in
// order with their own text, and the junk must produce no extra block.
TEST(AcarsBlockDecoder, GarbageBetweenTransmissions) {
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes;
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 150; ++k) bytes.push_back(static_cast<uint8_t>(rng()));
    AcarsBlock b = downlink();
    b.text = "MESSAGE " + std::to_string(i);
    sent.push_back(b.text);
    const auto t = encodeTransmission(b);
    bytes.insert(bytes.end(), t.begin(), t.end());
  }
  const auto messages = decode(bytes);
  ASSERT_EQ(messages.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(messages[i].text, sent[i]);
}

// A block's bytes followed by their check sequence must leave a zero register, checked for both a
// downlink and an uplink.
TEST(AcarsBlockDecoder, CheckRegisterIsZeroAfterBlockAndItsCheckSequence) {
  for (const AcarsBlock& b : {downlink(), uplink()}) {
    const auto bytes = encodeTransmission(b);
    uint16_t reg = 0;
    // Runs from the first block byte through both BCS bytes; i + 1 < size leaves out only the
    // final byte.
    for (std::size_t i = TransmissionLayout().block; i + 1 < bytes.size(); ++i) {
      reg = AcarsBlockDecoder::updateCheck(reg, bytes[i]);  // up to the BCS, DEL excluded
    }
    EXPECT_EQ(reg, 0);
  }
  // One byte alone: the register is the byte's bits in sending order, no feedback yet.
  EXPECT_EQ(AcarsBlockDecoder::updateCheck(0, 0x01), 0x0080);
  // A one shifted out of bit 15 folds the polynomial back in.
  EXPECT_EQ(AcarsBlockDecoder::updateCheck(0x8000, 0x00) , 0x9188);
}

struct DerivedCase {
  char mode;
  char blockid;
  char ack;
  int stationFamily;
  int direction;
  int ackDirection;
};

class DerivedFieldTest : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(DerivedFieldTest, FromModeBlockIdAndAck) {
  const DerivedCase& c = GetParam();
  Message m;
  m.mode = c.mode;
  m.blockid = c.blockid;
  m.ack = c.ack;
  AcarsBlockDecoder::setDerivedFields(m);
  EXPECT_EQ(m.station_family, c.stationFamily);
  EXPECT_EQ(m.direction, c.direction);
  EXPECT_EQ(m.ack_direction, c.ackDirection);
}

// In these cases station_family is 1 for mode '2' and 0 for 'E', 'e' and 'z'. direction is 1 for a
// digit block id under mode '2' and for a letter under mode 'E', and 0 in the rest. ack_direction
// is 1 for ack 'A' or '!' and 0 for NAK or a digit.
INSTANTIATE_TEST_SUITE_P(Cases, DerivedFieldTest,
                         ::testing::Values(DerivedCase{'2', '3', Message::kNak, 1, 1, 0},
                                           DerivedCase{'2', 'C', Message::kNak, 1, 0, 0},
                                           DerivedCase{'2', ' ', 'A', 1, 0, 1},
                                           DerivedCase{'2', '3', '7', 1, 1, 0},
                                           DerivedCase{'E', 'C', Message::kNak, 0, 1, 0},
                                           DerivedCase{'e', '3', Message::kNak, 0, 0, 0},
                                           DerivedCase{'z', '3', '!', 0, 0, 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });
