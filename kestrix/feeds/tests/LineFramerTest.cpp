/*
 * Tests LineFramer, which turns received bytes into Messages for one input format and keeps
 * incomplete records buffered between calls. Each test builds records with the format writers and
 * feeds them back through push or pushDatagram. It then checks the messages produced, the bytes
 * still buffered and the log lines written. Rejected records are consumed and logged under the
 * peer name, and repeats of one error are rate-limited by an injectable clock. A buffer that grows
 * too long without a delimiter is discarded on the next receive.
 */
#include "LineFramer.h"

#include <gtest/gtest.h>

#include "FeedTestSupport.h"
#include "JsonRecordFormat.h"
#include "RecordFormats.h"
#include "TestMessages.h"

using namespace std::string_literals;

namespace {

// A distinct addr and msgno for each n let the tests tell records apart and check their order.
Message numbered(int n, const std::string& text = "TEXT") {
  Message m = downlink("N" + std::to_string(n), text);
  m.msgno = "M" + std::to_string(n);
  m.flightid = "F1";
  return m;
}

std::vector<Message> push(LineFramer& framer, const std::string& bytes) {
  std::vector<Message> out;
  const std::size_t appended = framer.push(bytes.data(), bytes.size(), out);
  // The framer's return value must equal the number of messages it appended; comparing it with
  // out.size() works because out starts empty on each call.
  EXPECT_EQ(appended, out.size());
  return out;
}

// The source name becomes each message's sourceId, and the peer name prefixes every logged
// rejection, as the expected log texts show.
LineFramer framerFor(FeedFormat format) {
  LineFramer framer;
  framer.setFormat(format);
  framer.setSourceName("src");
  framer.setPeerName("inServer(SBS:0) 10.0.0.7:4711");
  return framer;
}

}  // namespace

TEST(LineFramer, RecordsSplitAtEveryByteBoundaryStillComeOutWhole) {
  for (FeedFormat format : {FeedFormat::Sbs, FeedFormat::Kx2, FeedFormat::Json}) {
    const std::string stream =
        formatFeedRecord(numbered(1, "A,B\r\nC"), format) + formatFeedRecord(numbered(2), format);
    // The cut runs from 0 to the size inclusive, so an empty first push, an empty second push and
    // every split inside a delimiter are all covered. The first text holds a comma and a CR LF:
    // SBS turns the CR LF into two spaces, while KX2 and JSON keep it.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      LineFramer framer = framerFor(format);
      std::vector<Message> out = push(framer, stream.substr(0, cut));
      const std::vector<Message> rest = push(framer, stream.substr(cut));
      out.insert(out.end(), rest.begin(), rest.end());
      ASSERT_EQ(out.size(), 2u) << "cut at " << cut;
      EXPECT_EQ(out[0].addr, "N1");
      EXPECT_EQ(out[0].text, format == FeedFormat::Sbs ? "A,B  C" : "A,B\r\nC");
      EXPECT_EQ(out[1].addr, "N2");
      EXPECT_EQ(out[1].sourceId, "src");
      EXPECT_EQ(framer.buffered(), 0u);
    }
  }
}

TEST(LineFramer, ThreeRecordsInOneReceiveInOrder) {
  LineFramer framer = framerFor(FeedFormat::Kx2);
  const auto out = push(framer, formatKx2Line(numbered(1)) + formatKx2Line(numbered(2)) + formatKx2Line(numbered(3)));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].addr + out[1].addr + out[2].addr, "N1N2N3");
}

TEST(LineFramer, RejectedRecordsAreConsumedAndTheNextOnesStillRead) {
  LogCapture log;
  LineFramer framer = framerFor(FeedFormat::Sbs);
  // Each bad record ends in CR LF, so it is consumed on its own and the valid SBS line after it is
  // still framed.
  const auto out = push(framer,
                        "d,c,131.550,2,N9,\x15,H1,5,M1\r\n"           // 9 fields
                        "d,c,abc,2,N8,\x15,H1,5,M1,F1,T\r\n"           // frequency not a number
                        + formatSbsLine(numbered(1)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].addr, "N1");
  EXPECT_EQ(log.count("ERROR    inServer(SBS:0) 10.0.0.7:4711 message rejected: fewer than 10 fields\n"), 1u)
      << log.text();
  EXPECT_EQ(log.count("ERROR    inServer(SBS:0) 10.0.0.7:4711 message rejected: bad frequency\n"), 1u);
  EXPECT_EQ(framer.buffered(), 0u);
}

// A peer sending nothing but garbage gets one line per kind of error every
// ten seconds, with the number of repeats in between.
TEST(LineFramer, RepeatedErrorsOfOnePeerAreLoggedOnceEveryTenSecondsWithTheirCount) {
  LogCapture log;
  LineFramer framer = framerFor(FeedFormat::Sbs);
  auto now = std::chrono::steady_clock::time_point{};
  framer.setClock([&now] { return now; });
  // The clock does not move during the loop, so only the first of the 1000 rejections is logged
  // and the other 999 are counted.
  for (int i = 0; i < 1000; ++i) push(framer, "garbage\r\n");
  EXPECT_EQ(log.count("message rejected"), 1u) << log.text();
  // At 9 seconds one more is counted, making 1000. At 10 seconds the next rejection is logged,
  // carrying that count.
  now += std::chrono::seconds(9);
  push(framer, "garbage\r\n");
  EXPECT_EQ(log.count("message rejected"), 1u);
  now += std::chrono::seconds(1);
  push(framer, "garbage\r\n");
  EXPECT_EQ(log.count("ERROR    inServer(SBS:0) 10.0.0.7:4711 message rejected: fewer than 10 fields (1000 more since "
                      "the last report)\n"),
            1u)
      << log.text();
}

TEST(LineFramer, EmptyRecordAtTheStartIsRejectedInsteadOfBlockingTheBuffer) {
  LogCapture log;
  LineFramer framer = framerFor(FeedFormat::Sbs);
  // There are two empty SBS records, the leading one and the one between the valid records. Both
  // are rejected, but only the first is logged.
  const auto out = push(framer, "\r\n" + formatSbsLine(numbered(1)) + "\r\n" + formatSbsLine(numbered(2)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(log.count("message rejected: fewer than 10 fields"), 1u);  // the second within ten seconds: counted

  LineFramer kx2 = framerFor(FeedFormat::Kx2);
  // The s literal keeps the embedded NULs, which a plain char pointer would end at; the NUL pair
  // in front does not stop the KX2 record after it.
  EXPECT_EQ(push(kx2, "\0\0"s + formatKx2Line(numbered(3))).size(), 1u);
}

TEST(LineFramer, LongLineWithoutDelimiterIsDroppedOnTheNextReceive) {
  LogCapture log;
  LineFramer framer = framerFor(FeedFormat::Sbs);
  // The 3000 bytes go in as receives of 1024, 1024 and 952 bytes.
  const std::string junk(3000, 'x');
  // Three TCP-sized receives: nothing is dropped yet (the limit is checked
  // before appending).
  for (std::size_t at = 0; at < junk.size(); at += 1024) EXPECT_TRUE(push(framer, junk.substr(at, 1024)).empty());
  EXPECT_EQ(framer.buffered(), 3000u);
  EXPECT_EQ(log.text(), "");
  // The next receive drops the buffer and is itself framed as usual.
  const auto out = push(framer, formatSbsLine(numbered(1)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].addr, "N1");
  EXPECT_EQ(log.count("ERROR    inServer(SBS:0) 10.0.0.7:4711 suspiciously long message buffer - probably, "
                      "delimiter not found due to the wrong input format; buffer rejected"),
            1u);
}

TEST(LineFramer, KeepsKx2TextLineBreaksAndSbsInputCutsKx2AtCrLf) {
  LineFramer kx2 = framerFor(FeedFormat::Kx2);
  // KX2 records are delimited by a NUL pair, so the CR LFs inside the text survive as they are.
  const auto whole = push(kx2, formatKx2Line(numbered(1, "L1\r\nL2\r\nL3")));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].text, "L1\r\nL2\r\nL3");

  // kx2 records into an sbs input: cut at the first CR LF; the NUL pair then
  // starts the next record, in its ignored date field.
  LineFramer sbs = framerFor(FeedFormat::Sbs);
  const auto cut = push(sbs, formatKx2Line(numbered(1)) + formatKx2Line(numbered(2)));
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].addr, "N2");
  EXPECT_EQ(sbs.buffered(), 2u);  // the last NUL pair waits for more
}

TEST(LineFramer, OtherFormatsNeverFindADelimiter) {
  LineFramer pp = framerFor(FeedFormat::Pp);
  EXPECT_TRUE(push(pp, formatSbsLine(numbered(1)) + formatKx2Line(numbered(2))).empty());
}

TEST(LineFramer, JsonLineThatIsBadIsLoggedAndOnlyItIsLost) {
  LogCapture log;
  LineFramer framer = framerFor(FeedFormat::Json);
  // The second line is valid JSON with a non-numeric freq and ends in a bare LF; the third is not
  // JSON and ends in CR LF. Each is dropped and logged with its own reason, while the records
  // around them come through.
  const auto out = push(framer, formatJsonLine(numbered(1)) + "{\"mode\":\"2\",\"freq\":\"x\"}\n" +
                                    "not json\r\n" + formatJsonLine(numbered(2)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].addr + out[1].addr, "N1N2");
  EXPECT_EQ(log.count("ERROR    inServer(SBS:0) 10.0.0.7:4711 message rejected: field \"freq\" is not a number\n"),
            1u)
      << log.text();
  EXPECT_EQ(log.count("message rejected: not valid JSON at byte 2\n"), 1u) << log.text();
  EXPECT_EQ(framer.buffered(), 0u);
}

TEST(LineFramer, JsonDatagramIsOneRecordWithOrWithoutItsLineFeed) {
  LineFramer framer = framerFor(FeedFormat::Json);
  std::string bare = formatJsonLine(numbered(1));
  // pop_back removes the line feed the JSON writer appends, so this datagram carries no delimiter
  // at all.
  bare.pop_back();
  const std::string withLineFeed = formatJsonLine(numbered(2));
  std::vector<Message> out;
  // In JSON mode a datagram counts as one complete record, so nothing is kept back for the next
  // one.
  EXPECT_EQ(framer.pushDatagram(bare.data(), bare.size(), out), 1u);
  EXPECT_EQ(framer.pushDatagram(withLineFeed.data(), withLineFeed.size(), out), 1u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].addr + out[1].addr, "N1N2");
  EXPECT_EQ(framer.buffered(), 0u);

  // Other formats keep framing across datagrams as before.
  LineFramer sbs = framerFor(FeedFormat::Sbs);
  const std::string half = formatSbsLine(numbered(3)).substr(0, 20);
  // Twenty bytes of an SBS record hold no delimiter, so they stay buffered and the call reports
  // zero messages.
  EXPECT_EQ(sbs.pushDatagram(half.data(), half.size(), out), 0u);
  EXPECT_EQ(sbs.buffered(), half.size());
}
