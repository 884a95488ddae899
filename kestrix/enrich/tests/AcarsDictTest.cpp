/*
 * Checks the text loaders of the four ACARS dictionaries. Each line is trimmed, comments and blank
 * lines are skipped, columns are split on commas, the first line for a key is kept, and a bad line
 * is written to the error stream as "Error parse line" plus the trimmed line while loading goes
 * on. The dataset cases run in a child process started in a prepared working directory, because
 * load() reads files under "datasets/" relative to it. The last case reads the repository's own
 * dataset files.
 */
#include "AcarsDict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildTest.h"
#include "TempDir.h"

namespace {

// Feeds the text through loadStream without touching files and returns whatever was written as
// errors, so a case that parses cleanly gets an empty string.
template <class Dict>
std::string loadText(Dict& dict, const std::string& text) {
  std::istringstream in(text);
  std::ostringstream errors;
  dict.loadStream(in, errors);
  return errors.str();
}

}  // namespace

TEST(AcarsLabelDict, CommentsAndBlankLinesAreIgnored) {
  AcarsLabelDict dict;
  // The blank lines here are spaces only and a tab plus CR, and the second comment has leading
  // spaces. The '#' is therefore recognised after trimming, not only in the first column.
  const std::string errors = loadText(dict, "# label list\n   \n\t\r\n  # indented comment\nH1,Message to/from terminal\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(dict.lookup("H1").description, "Message to/from terminal");
}

// A lone key is a complete entry: with no comma the description is simply empty, and no error is
// reported.
TEST(AcarsLabelDict, LabelWithoutCommaHasEmptyDescription) {
  AcarsLabelDict dict;
  loadText(dict, "Q0\n");
  EXPECT_EQ(dict.lookup("Q0").label, "Q0");
  EXPECT_EQ(dict.lookup("Q0").description, "");
}

TEST(AcarsLabelDict, DescriptionEndsAtTheNextComma) {
  AcarsLabelDict dict;
  // Only the second column is kept. "SA,Media advisory,more text,and more" gives "Media advisory",
  // and everything from the next comma on is dropped.
  loadText(dict, "SA,Media advisory,more text,and more\n");
  EXPECT_EQ(dict.lookup("SA").description, "Media advisory");
}

TEST(AcarsLabelDict, ColumnsAreTrimmedAndCrLfAccepted) {
  AcarsLabelDict dict;
  // Padding around both columns goes, including a tab before the comma. The CR of a CRLF ending is
  // stripped, and a last line without a newline is still read.
  loadText(dict, "  5Z \t,  Airline designated downlink  \r\nSQ,Squitter message");  // last line without LF
  EXPECT_EQ(dict.lookup("5Z").description, "Airline designated downlink");
  EXPECT_EQ(dict.lookup("SQ").description, "Squitter message");
}

TEST(AcarsLabelDict, FirstLineForAKeyWins) {
  AcarsLabelDict dict;
  // The second H1 line is neither stored nor reported, so the size stays at one.
  loadText(dict, "H1,first\nH1,second\n");
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(dict.lookup("H1").description, "first");
}

TEST(AcarsLabelDict, EmptyKeyIsDroppedSilently) {
  AcarsLabelDict dict;
  // An empty key after trimming drops the line without an error line. This differs from the
  // aircraft dictionaries, which report short lines.
  EXPECT_EQ(loadText(dict, ",no label here\n"), "");
  EXPECT_TRUE(dict.empty());
}

TEST(AcarsLabelDict, LookupIsExactAndCaseSensitive) {
  AcarsLabelDict dict;
  loadText(dict, "SQ,Squitter message\n");
  // lookup throws AcarsDictNotFoundException on a miss while find returns nullptr. Neither trims,
  // folds case or matches a prefix.
  EXPECT_THROW(dict.lookup("sq"), AcarsDictNotFoundException);
  EXPECT_THROW(dict.lookup("SQ "), AcarsDictNotFoundException);
  EXPECT_THROW(dict.lookup("S"), AcarsDictNotFoundException);
  EXPECT_EQ(dict.find("sq"), nullptr);
  ASSERT_NE(dict.find("SQ"), nullptr);
}

TEST(AcarsLabelDict, ParseLineTrimsTheCallersString) {
  AcarsLabelDict dict;
  std::string line = "  H1,terminal \r\n";
  // parseLine takes the string by reference and trims it in place, CR and LF included, so the
  // caller's copy changes.
  dict.parseLine(line);
  EXPECT_EQ(line, "H1,terminal");
}

TEST(AcarsAirlinesDict, CodeAndName) {
  AcarsAirlinesDict dict;
  // The airline file has a code and a name. Two-letter and three-letter codes sit side by side as
  // separate keys, a padded name is trimmed and a third column is ignored.
  loadText(dict, "BAW,British Airways\nBA,British Airways\nDLH, Lufthansa ,extra\n");
  EXPECT_EQ(dict.lookup("BAW").name, "British Airways");
  EXPECT_EQ(dict.lookup("BA").code, "BA");
  EXPECT_EQ(dict.lookup("DLH").name, "Lufthansa");
  EXPECT_THROW(dict.lookup("baw"), AcarsDictNotFoundException);
}

TEST(AcarsAircraftPrimaryDict, SevenColumnsGiveEmptyRemarks) {
  AcarsAircraftPrimaryDict dict;
  // The columns are registration, vendor, short type, full type, serial, IATA carrier and ICAO
  // carrier. The optional eighth column is the remarks.
  EXPECT_EQ(loadText(dict, "G-EUPJ,Airbus,A319,Airbus A319-131,1361,BA,BAW\n"), "");
  const auto& a = dict.lookup("G-EUPJ");
  EXPECT_EQ(a.regno, "G-EUPJ");
  EXPECT_EQ(a.vendor, "Airbus");
  EXPECT_EQ(a.stype, "A319");
  EXPECT_EQ(a.ftype, "Airbus A319-131");
  EXPECT_EQ(a.cn, "1361");
  EXPECT_EQ(a.carrier_iata, "BA");
  EXPECT_EQ(a.carrier_icao, "BAW");
  EXPECT_EQ(a.remarks, "");
}

TEST(AcarsAircraftPrimaryDict, EightColumnsAndTextBeyondIgnored) {
  AcarsAircraftPrimaryDict dict;
  // Every column is trimmed, and anything after the eighth column is ignored.
  loadText(dict, " D-AIBA , Airbus , A319 , A319-112 , 3836 , LH , DLH , leased ,ignored\n");
  const auto& a = dict.lookup("D-AIBA");
  EXPECT_EQ(a.vendor, "Airbus");
  EXPECT_EQ(a.carrier_icao, "DLH");
  EXPECT_EQ(a.remarks, "leased");
}

TEST(AcarsAircraftPrimaryDict, LineEndingRightAfterSixthCommaIsAnError) {
  AcarsAircraftPrimaryDict dict;
  // Trimming removes the trailing spaces, so the line ends right after the sixth comma and the
  // seventh column is missing, not empty. The error line shows the trimmed text.
  const std::string errors = loadText(dict, "  N123,Boeing,B738,737-800,1234,AA,   \n");
  EXPECT_EQ(errors, "Error parse lineN123,Boeing,B738,737-800,1234,AA,\n");
  EXPECT_TRUE(dict.empty());
}

TEST(AcarsAircraftPrimaryDict, EmptySeventhColumnFollowedByEighthIsAccepted) {
  AcarsAircraftPrimaryDict dict;
  // What counts is the number of commas: an empty seventh column is accepted when a further comma
  // follows it.
  EXPECT_EQ(loadText(dict, "N123,Boeing,B738,737-800,1234,AA,,remark\n"), "");
  EXPECT_EQ(dict.lookup("N123").carrier_icao, "");
  EXPECT_EQ(dict.lookup("N123").remarks, "remark");
}

TEST(AcarsAircraftPrimaryDict, BadLineIsSkippedAndLoadingGoesOn) {
  AcarsAircraftPrimaryDict dict;
  // The short first line is reported and skipped, and the following valid line is still stored.
  const std::string errors = loadText(dict, "N1,Boeing\nN2,Boeing,B738,737-800,1,AA,AAL\n");
  EXPECT_EQ(errors, "Error parse lineN1,Boeing\n");
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_NO_THROW(dict.lookup("N2"));
}

TEST(AcarsAircraftPrimaryDict, ParseLineThrowsForMissingColumn) {
  AcarsAircraftPrimaryDict dict;
  std::string line = "N1,Boeing,B738";
  // Called directly, parseLine throws AcarsParseException rather than writing an error line.
  EXPECT_THROW(dict.parseLine(line), AcarsParseException);
}

TEST(AcarsAircraftSecondaryDict, OperatorComesBeforeTypeInTheFile) {
  AcarsAircraftSecondaryDict dict;
  // The secondary file puts the ICAO operator before the full type. The fourth column, the serial,
  // is optional and empty when absent.
  EXPECT_EQ(loadText(dict, "EI-DEA,EIN,Airbus A320-214,2191\nEI-DEB,EIN,Airbus A320-214\n"), "");
  const auto& a = dict.lookup("EI-DEA");
  EXPECT_EQ(a.regno, "EI-DEA");
  EXPECT_EQ(a.carrier_icao, "EIN");
  EXPECT_EQ(a.ftype, "Airbus A320-214");
  EXPECT_EQ(a.cn, "2191");
  EXPECT_EQ(dict.lookup("EI-DEB").cn, "");
}

TEST(AcarsAircraftSecondaryDict, ThreeColumnsRequired) {
  AcarsAircraftSecondaryDict dict;
  // A trailing comma after two columns still counts as a missing third column. Both lines fail and
  // are reported in file order.
  EXPECT_EQ(loadText(dict, "EI-DEA,EIN\nEI-DEB,EIN,\n"), "Error parse lineEI-DEA,EIN\nError parse lineEI-DEB,EIN,\n");
  EXPECT_TRUE(dict.empty());
}

// The datasets are read from "datasets/" under the working directory: each
// case prepares a directory and runs its check there in a child process.
TEST(AcarsDatasets, MissingDatasetsFolderLeavesAllDictionariesEmpty) {
  // TempDir gives a fresh directory with no "datasets" folder. runChildTest runs the named
  // disabled test with that directory as working directory and returns whether it passed, together
  // with its output.
  TempDir dir("kx-dict");
  const ChildTestResult child = runChildTest("AcarsDatasetsInWorkingDirectory.DISABLED_NoneThere", dir.path());
  EXPECT_TRUE(child.passed) << child.output;
}

TEST(AcarsDatasets, LoadReadsItsOwnFileUnderDatasets) {
  TempDir dir("kx-dict");
  std::filesystem::create_directory(dir.file("datasets"));
  // Only the label and secondary files are written, the label file with a CRLF ending and the
  // secondary one without a final newline. The airline dictionary is expected to stay empty.
  std::ofstream(dir.file("datasets/acars_mls.txt")) << "H1,Message to/from terminal\r\n";
  std::ofstream(dir.file("datasets/aircrafts_s.txt")) << "EI-DEA,EIN,Airbus A320-214,2191";
  const ChildTestResult child = runChildTest("AcarsDatasetsInWorkingDirectory.DISABLED_SomeThere", dir.path());
  EXPECT_TRUE(child.passed) << child.output;
}

// Started by AcarsDatasets.MissingDatasetsFolderLeavesAllDictionariesEmpty.
TEST(AcarsDatasetsInWorkingDirectory, DISABLED_NoneThere) {
  // The case is meaningful only inside the prepared directory, so a normal run of disabled tests
  // skips it.
  if (!inChildTestDirectory()) GTEST_SKIP() << "started by AcarsDatasets.MissingDatasetsFolderLeavesAllDictionariesEmpty";
  AcarsLabelDict labels;
  AcarsAirlinesDict airlines;
  AcarsAircraftPrimaryDict primary;
  AcarsAircraftSecondaryDict secondary;
  // Stderr is captured because a missing dataset file must be silent as well as leaving the
  // dictionary empty.
  testing::internal::CaptureStderr();
  labels.load();
  airlines.load();
  primary.load();
  secondary.load();
  loadAcarsDatasets(labels);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(airlines.empty());
  EXPECT_TRUE(primary.empty());
  EXPECT_TRUE(secondary.empty());
  // loadAcarsDatasets is checked through the global accessors, which in this directory must also
  // stay empty and print nothing.
  EXPECT_TRUE(acarsAircraftPrimaryDict().empty());
  EXPECT_TRUE(acarsAircraftSecondaryDict().empty());
  EXPECT_TRUE(acarsAirlinesDict().empty());
}

// Started by AcarsDatasets.LoadReadsItsOwnFileUnderDatasets.
TEST(AcarsDatasetsInWorkingDirectory, DISABLED_SomeThere) {
  if (!inChildTestDirectory()) GTEST_SKIP() << "started by AcarsDatasets.LoadReadsItsOwnFileUnderDatasets";
  AcarsLabelDict labels;
  labels.load();
  AcarsAircraftSecondaryDict secondary;
  secondary.load();
  AcarsAirlinesDict airlines;
  airlines.load();
  EXPECT_EQ(labels.lookup("H1").description, "Message to/from terminal");
  EXPECT_EQ(secondary.lookup("EI-DEA").carrier_icao, "EIN");
  EXPECT_TRUE(airlines.empty());
}

// The shipped datasets parse without a single bad line.
TEST(ShippedDatasets, LoadCleanly) {
  // Without KX_SOURCE_DIR the source root is taken to be two levels above the working directory.
  const char* source = std::getenv("KX_SOURCE_DIR");
  const std::filesystem::path root = source != nullptr ? source : "../..";
  ASSERT_TRUE(std::filesystem::exists(root / "datasets/acars_mls.txt")) << "no datasets folder at " << root;
  std::ostringstream errors;
  AcarsLabelDict labels;
  labels.loadFile((root / "datasets/acars_mls.txt").string(), errors);
  AcarsAirlinesDict airlines;
  airlines.loadFile((root / "datasets/airlines.txt").string(), errors);
  AcarsAircraftPrimaryDict primary;
  primary.loadFile((root / "datasets/aircrafts_p.txt").string(), errors);
  AcarsAircraftSecondaryDict secondary;
  secondary.loadFile((root / "datasets/aircrafts_s.txt").string(), errors);
  // One stream collects the errors of all four files, so a single bad line in any file fails the
  // case. The size floors catch a file that was read as nearly empty.
  EXPECT_EQ(errors.str(), "");
  EXPECT_GT(labels.size(), 50u);
  EXPECT_GT(airlines.size(), 500u);
  EXPECT_GT(primary.size(), 1000u);
  EXPECT_GT(secondary.size(), 100u);
  EXPECT_EQ(labels.lookup("SQ").description, "Squitter message");
  EXPECT_EQ(airlines.lookup("BAW").name, "British Airways");
}
