/*
 * Writes lists into a temporary directory and checks that every escape survives the round trip,
 * that empty trailing fields read as empty, and that each kind of failure names the file and, for
 * a bad record, its line.
 */
#include "ExpectedMessages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "TempDir.h"

namespace {

std::string writeList(const TempDir& dir, const std::string& text) {
  const std::string path = dir.file("list.expected.tsv");
  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before it is read.
  std::ofstream(path) << text;
  return path;
}

}  // namespace

// A header, a blank line, a block with every field escaped, and one whose ack
// and text are empty (the uplink of a general response).
TEST(ExpectedMessages, EscapedFieldsAreReadBackAsSent) {
  TempDir dir("kx-expected");
  const std::string path = writeList(
      dir,
      "# start_s\tend_s\tfreq_hz\tmode\taddr\tack\tlabel\tblockid\tmsgno\tflight\ttext\n"
      "\n"
      "0.1\t0.35\t131550000\t2\t.N123A\t\\x15\tH1\t3\tM01A\tXX1234\tTAB\\tCR\\rLF\\nBS\\\\\\x01END\n"
      "1.5\t1.6\t131725000\t2\tG-EUPT\t\t_\\x7f\tC\t\t\n");
  const std::vector<ExpectedMessage> list = readExpectedMessages(path);
  ASSERT_EQ(list.size(), 2u);
  const ExpectedMessage& a = list[0];
  EXPECT_DOUBLE_EQ(a.startSeconds, 0.1);
  EXPECT_DOUBLE_EQ(a.endSeconds, 0.35);
  EXPECT_EQ(a.freqHz, 131550000u);
  EXPECT_EQ(a.mode, '2');
  EXPECT_EQ(a.addr, ".N123A");
  EXPECT_EQ(a.ack, '\x15');
  EXPECT_EQ(a.label, "H1");
  EXPECT_EQ(a.blockid, '3');
  EXPECT_EQ(a.msgno, "M01A");
  EXPECT_EQ(a.flightid, "XX1234");
  // Split into two literals because \x01E would otherwise be taken as a single hex escape.
  EXPECT_EQ(a.text, "TAB\tCR\rLF\nBS\\\x01" "END");
  // shownText turns the tab and the 0x01 byte into '?' but keeps CR and LF.
  EXPECT_EQ(a.shownText(), "TAB?CR\rLF\nBS\\?END");
  const ExpectedMessage& b = list[1];
  EXPECT_EQ(b.freqHz, 131725000u);
  EXPECT_EQ(b.ack, '\0');
  EXPECT_EQ(b.label, "_\x7f");
  EXPECT_EQ(b.msgno, "");
  EXPECT_EQ(b.text, "");
}

TEST(ExpectedMessages, UnreadableFileAndBadLineNameWhereTheyAre) {
  TempDir dir("kx-expected");
  try {
    readExpectedMessages(dir.file("missing.tsv"));
    ADD_FAILURE() << "no exception for a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + dir.file("missing.tsv"));
  }
  // The first list fails in stod on "start", and the comment line before it still counts towards
  // the reported line; the second fails in unescape on \q.
  const struct {
    const char* list;
    const char* error;
  } badLines[] = {
      {"# header\nstart\tend\t131550000\t2\n", ":2: not an expected-messages line"},
      {"0.1\t0.3\t131550000\t2\tN1\t!\tH1\t3\t\t\tBAD \\q\n", ":1: unknown escape \\q"},
  };
  for (const auto& bad : badLines) {
    const std::string path = writeList(dir, bad.list);
    try {
      readExpectedMessages(path);
      ADD_FAILURE() << "no exception for " << bad.list;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), path + bad.error);
    }
  }
}
