// Option parsing helpers of the AIS program.
#include "MarlowenOptions.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace {

// Each option appears once on the command line, and each field is checked; the three switches that
// are not passed must stay false.
TEST(OptionsTest, EveryOptionIsRead) {
  MarlowenOptions o;
  std::string error;
  ASSERT_TRUE(parseMarlowenOptions({"marlowen", "--device-index", "2", "--gain", "40.2", "--agc", "--freq-correction",
                                    "-12", "--net", "10110", "--udp", "host:5000", "--no-console", "--verbose"},
                                   o, error))
      << error;
  EXPECT_EQ(o.deviceIndex, 2u);
  EXPECT_EQ(o.gain, 40.2f);
  EXPECT_TRUE(o.agc);
  EXPECT_EQ(o.freqCorrection, -12);
  EXPECT_EQ(o.net, 10110u);
  EXPECT_EQ(o.udp, "host:5000");
  EXPECT_TRUE(o.noConsole);
  EXPECT_TRUE(o.verbose);
  EXPECT_FALSE(o.help || o.deviceList || o.noArguments);
}

// One row of the demodulator table: the arguments after the program name, whether parsing must
// succeed, and the chain expected when it does.
struct DemodulatorCase {
  std::vector<std::string> args;
  bool ok;
  AisDemodulator demodulator;
};

class DemodulatorOptionTest : public ::testing::TestWithParam<DemodulatorCase> {};

TEST_P(DemodulatorOptionTest, ChoosesTheChainOrRejectsTheName) {
  const DemodulatorCase& c = GetParam();
  MarlowenOptions o;
  std::string error;
  std::vector<std::string> args{"marlowen"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(parseMarlowenOptions(args, o, error), c.ok) << error;
  if (c.ok) {
    EXPECT_EQ(o.demodulator, c.demodulator);
  } else {
    // A rejected name must produce a message that names the option, not just a generic failure.
    EXPECT_NE(error.find("--demodulator"), std::string::npos) << error;
  }
}

// Without --demodulator the chain is coherent. Names match case-sensitively, so "Coherent" is
// rejected, as are an empty name and a missing value. The demodulator column of the failing rows
// is not checked.
INSTANTIATE_TEST_SUITE_P(
    Names, DemodulatorOptionTest,
    ::testing::Values(DemodulatorCase{{"--verbose"}, true, AisDemodulator::kCoherent},
                      DemodulatorCase{{"--demodulator", "standard"}, true, AisDemodulator::kStandard},
                      DemodulatorCase{{"--demodulator", "coherent"}, true, AisDemodulator::kCoherent},
                      DemodulatorCase{{"--demodulator", "Coherent"}, false, AisDemodulator::kStandard},
                      DemodulatorCase{{"--demodulator", ""}, false, AisDemodulator::kStandard},
                      DemodulatorCase{{"--demodulator"}, false, AisDemodulator::kStandard}));

// The option library rebuilds its message until no placeholder is left; a
// value that is itself a placeholder must still give a finite message.
TEST(OptionsTest, PlaceholderLikeTextInAnErrorEnds) {
  MarlowenOptions o;
  std::string error;
  EXPECT_FALSE(parseMarlowenOptions({"marlowen", "--freq-correction", "%value%"}, o, error));
  // The '%' signs of the argument come back as '?', so "%value%" reads "?value?" and "50%" reads
  // "50?".
  EXPECT_EQ(error, "the argument ('?value?') for option '--freq-correction' is invalid");
  EXPECT_FALSE(parseMarlowenOptions({"marlowen", "--%canonical_option%"}, o, error));
  EXPECT_EQ(error, "unrecognised option '--?canonical_option?'");
  EXPECT_FALSE(parseMarlowenOptions({"marlowen", "--net", "50%"}, o, error));
  EXPECT_EQ(error, "the argument ('50?') for option '--net' is invalid");
}

// The host and port are compared only when the expected error is kNone.
struct UdpCase {
  std::string text;
  UdpAddressError error;
  std::string host;
  uint16_t port;
};

class UdpAddressTest : public ::testing::TestWithParam<UdpCase> {};

TEST_P(UdpAddressTest, SplitsOrRejects) {
  UdpAddress address;
  EXPECT_EQ(parseUdpAddress(GetParam().text, address), GetParam().error);
  if (GetParam().error == UdpAddressError::kNone) {
    EXPECT_EQ(address.host, GetParam().host);
    EXPECT_EQ(address.port, GetParam().port);
  }
}

// Exactly one colon must split host from port, so "a:b:c" and a bare IPv6 address such as
// "::1:5000" are address errors. The port must be decimal digits from 1 to 65535. Zero in any
// width, overflow, letters, a sign and an empty port are all port errors.
INSTANTIATE_TEST_SUITE_P(
    Texts, UdpAddressTest,
    ::testing::Values(UdpCase{"127.0.0.1:10110", UdpAddressError::kNone, "127.0.0.1", 10110},
                      UdpCase{"example.org:1", UdpAddressError::kNone, "example.org", 1},
                      UdpCase{"host:65535", UdpAddressError::kNone, "host", 65535},
                      UdpCase{"host", UdpAddressError::kInvalidAddress, "", 0},
                      UdpCase{"a:b:c", UdpAddressError::kInvalidAddress, "", 0},
                      UdpCase{"::1:5000", UdpAddressError::kInvalidAddress, "", 0},
                      UdpCase{"host:0", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:00000", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:65536", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:99999999999", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:12ab", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:-5", UdpAddressError::kInvalidPort, "", 0},
                      UdpCase{"host:", UdpAddressError::kInvalidPort, "", 0}));

// The single-precision value is multiplied by ten and rounded down, not toward zero. For example,
// -1.05f gives about -10.5, which becomes -11 where truncation would give -10. A value far out of
// range, such as 1e30f, gives 0.
TEST(GainTenthsTest, ProductOfTheSinglePrecisionValueRoundedDown) {
  EXPECT_EQ(gainTenths(40.2f), 402);
  EXPECT_EQ(gainTenths(49.6f), 495);  // 49.6f is just below 49.6
  EXPECT_EQ(gainTenths(7.77f), 77);
  EXPECT_EQ(gainTenths(0.0f), 0);
  EXPECT_EQ(gainTenths(-1.05f), -11);
  EXPECT_EQ(gainTenths(1e30f), 0);
}

}  // namespace

TEST(OptionsTest, ConfigFileFillsWhatTheCommandLineLeavesOutAndNamesTheLineOfAnError) {
  const TempDir dir("marlowen_options");
  const std::string path = dir.file("station.conf");
  // The temporary stream is flushed and closed at the end of this statement, so the whole file
  // exists before it is parsed.
  std::ofstream(path) << "net = 10110\nudp = host:5000 # feeder\nno-console = true\ngain = 40.2\n";
  MarlowenOptions o;
  std::string error;
  // The file sets gain to 40.2 but the command line says 30, and the command line wins. Text after
  // '#' is dropped, so the udp value reads "host:5000".
  ASSERT_TRUE(parseMarlowenOptions({"marlowen", "--config", path, "--gain", "30"}, o, error)) << error;
  EXPECT_EQ(o.net, 10110u);
  EXPECT_EQ(o.udp, "host:5000");
  EXPECT_TRUE(o.noConsole);
  EXPECT_EQ(o.gain, 30.0f);

  std::ofstream(path) << "net = 10110\nverbos = true\n";
  EXPECT_FALSE(parseMarlowenOptions({"marlowen", "--config", path}, o, error));
  // The unknown key sits on the file's second line, so the message is prefixed with the path and
  // ":2:".
  EXPECT_EQ(error, path + ":2: unrecognised option 'verbos'");
}
