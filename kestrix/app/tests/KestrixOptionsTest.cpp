/*
 * Checks the option table's help text, how frequencies, gain and the demodulator are read, and the
 * configuration file's merge and error lines. It also checks the exit status and messages of whole
 * runKestrix calls against the fake librtlsdr. runCli sends log output to the captured standard
 * output, so messages that are logged and messages that are printed can be searched together.
 */
#include "KestrixApp.h"
#include "KestrixOptions.h"

#include "FakeRtlSdr.h"
#include "Log.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

using namespace kestrix;

namespace {

// The exit status and the two captured streams of one runKestrix call.
struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun runCli(std::vector<const char*> args) {
  // argv[0] is the program name, which parsing skips, so callers pass only the options.
  args.insert(args.begin(), "kestrix");
  std::ostringstream out, err;
  // Log lines land in the same stream as standard output for this run. The log stream is unset
  // again before returning.
  setLogStream(&out);
  const int code = runKestrix(static_cast<int>(args.size()), args.data(), FakeRtlSdr::api(), out, err);
  setLogStream(nullptr);
  return {code, out.str(), err.str()};
}

}  // namespace

TEST(KestrixOptions, HelpListsEveryOptionInOrder) {
  std::ostringstream help;
  help << makeOptionsDescription();
  const std::string text = help.str();
  // rfind at position 0 tests that the text starts with the caption.
  EXPECT_EQ(text.rfind("Program options:\n", 0), 0u);
  // A trailing space makes a name match only that option: "--freq" alone would first hit
  // "--freq-correction", which the help lists earlier.
  const char* order[] = {"--help", "--device-list", "--device-index", "--device-serial", "--gain",
                         "--freq-correction", "--agc", "--freq ", "--demodulator", "--inConnect ", "--inConnectId",
                         "--inServer ", "--inServerId", "--inServerUdp", "--outServer", "--outConnect ",
                         "--outConnectUdp", "--station-id", "--http-port", "--http-max-connections", "--vrs-url",
                         "--pictures-url", "--pictures ", "--silhouettes", "--banners", "--frdb", "--db ", "--no-uplink", "--no-sq",
                         "--no-empty", "--logfile ", "--logfile-sbs", "--logfile-esbs", "--no-console"};
  std::size_t last = 0;
  // Each name's first occurrence must lie after the previous one. A name missing from the help
  // stops the test.
  for (const char* name : order) {
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  EXPECT_NE(text.find("-h [ --help ]"), std::string::npos);
  EXPECT_NE(text.find("Input connector. Format: (sbs|kx2|json):host:port"), std::string::npos);
  std::istringstream lines(text);
  // Every help line must fit in 80 columns.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(KestrixOptions, FrequenciesComposeInOrder) {
  const auto options = makeOptionsDescription();
  const char* one[] = {"kestrix", "--freq", "131550000", "131725000"};
  const char* two[] = {"kestrix", "--freq", "131550000", "--freq", "131725000"};
  const std::vector<uint32_t> expected{131550000, 131725000};
  // One --freq with two values and two separate --freq options must give the same list.
  EXPECT_EQ(channelFrequencies(parseCommandLine(4, one, options)), expected);
  EXPECT_EQ(channelFrequencies(parseCommandLine(5, two, options)), expected);
}

TEST(KestrixOptions, DemodulatorByNameOrTheDefault) {
  const auto options = makeOptionsDescription();
  const char* none[] = {"kestrix", "--freq", "131550000"};
  const char* standard[] = {"kestrix", "--demodulator", "standard"};
  const char* coherent[] = {"kestrix", "--demodulator", "coherent"};
  EXPECT_EQ(demodulatorChoice(parseCommandLine(3, none, options)), kDefaultAcarsDemodulator);
  EXPECT_EQ(demodulatorChoice(parseCommandLine(3, standard, options)), AcarsDemodulator::Standard);
  EXPECT_EQ(demodulatorChoice(parseCommandLine(3, coherent, options)), AcarsDemodulator::Coherent);
}

TEST(KestrixOptions, GainRoundsDownTheSinglePrecisionProduct) {
  struct Case { float gain; int tenths; };
  // The float times ten is truncated: 7.77f gives about 77.7, so 77, and 0.05f gives 0.5, so 0.
  const Case cases[] = {{49.6f, 496}, {0.05f, 0}, {40.2f, 402}, {7.77f, 77}, {0.0f, 0}, {28.0f, 280}};
  for (const auto& c : cases) EXPECT_EQ(gainTenthsOfDb(c.gain), c.tenths) << c.gain;
}

TEST(KestrixExitCodes, InformationalRequestsAndErrors) {
  FakeRtlSdr::reset();
  struct Case {
    std::vector<const char*> args;
    int code;
    const char* inOut;
    const char* inErr;
  };
  // With no arguments, the help goes to out and the version line to err, with status 0. Parse
  // errors give status 1 and an "Error: " line on err. The expected text shows a placeholder-like
  // value echoed with its percent signs turned into question marks.
  const Case cases[] = {
      {{}, 0, "Program options:", "Kestrix v.20181201\n"},
      {{"--help"}, 0, "Program options:", ""},
      {{"-h"}, 0, "Program options:", ""},
      {{"--bogus"}, 1, "", "Error: unrecognised option '--bogus'"},
      {{"--gain"}, 1, "", "Error: "},
      {{"--gain", "loud"}, 1, "", "Error: "},
      {{"--freq", "5000000000"}, 1, "", "Error: "},
      // A value that looks like the library's own placeholder must not hang it.
      {{"--freq-correction", "%value%"}, 1, "", "Error: the argument ('?value?') for option '--freq-correction' is invalid"},
      {{"--gain", "%canonical_option%"}, 1, "", "'?canonical_option?'"},
      {{"--outServer", "sbs:30003"}, 1, "", "Error: need specify more --freq\n"},
      {{"--demodulator", "fm"}, 1, "",
       "Error: the argument ('fm') for option '--demodulator' is invalid"},
      {{"--device-list"}, 0, "Available Devices:\n 0 mnf: Fake prod: Dongle serial: 00001234\n", ""},
  };
  // Fragments are searched for, not matched whole, so an empty fragment always matches.
  for (const auto& c : cases) {
    const CliRun r = runCli(c.args);
    // Only the first argument labels a failure.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << label;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << label << "\n" << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << label << "\n" << r.err;
  }
}

TEST(KestrixExitCodes, NoDeviceMeansDeviceNotFoundAndANormalStop) {
  FakeRtlSdr::reset();
  // With no dongle at all, the program reports it on out and still stops with status 0.
  FakeRtlSdr::instance().deviceCount = 0;
  CliRun r = runCli({"--freq", "131550000"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Device not found.\n"), std::string::npos);

  r = runCli({"--device-list"});
  EXPECT_EQ(r.out, "No Available devices.\n");
}

TEST(KestrixExitCodes, UnknownSerialOrIndexBeyondTheCount) {
  FakeRtlSdr::reset();
  // The reset fake's one device has serial 00001234, so 999 matches nothing and gets its own
  // message instead of the generic one.
  CliRun r = runCli({"--freq", "131550000", "--device-serial", "999"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Device with serial 999 not found\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Device not found."), std::string::npos);

  // Index 3 is past the fake's one device. This gives the generic message and never announces a
  // device.
  r = runCli({"--freq", "131550000", "--device-index", "3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Device not found.\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Using device"), std::string::npos);
}

TEST(KestrixOptions, ConfigFileFillsWhatTheCommandLineLeavesOutAndNamesTheLineOfAnError) {
  const TempDir dir("kestrix_options");
  const std::string path = dir.file("station.conf");
  const auto options = makeOptionsDescription();
  {
    std::ofstream(path) << "# station\nfreq = 131550000\nfreq = 131725000\ngain = 40.2\nno-sq = true\n";
    const char* fileOnly[] = {"kestrix", "--config", path.c_str()};
    const auto vm = parseCommandLine(3, fileOnly, options);
    EXPECT_EQ(channelFrequencies(vm), (std::vector<uint32_t>{131550000, 131725000}));
    EXPECT_FLOAT_EQ(vm["gain"].as<float>(), 40.2f);
    EXPECT_EQ(vm.count("no-sq"), 1u);
    // A command-line option replaces the file's values entirely: the two file frequencies are not
    // added to 131450000.
    const char* overridden[] = {"kestrix", "--config", path.c_str(), "--freq", "131450000"};
    EXPECT_EQ(channelFrequencies(parseCommandLine(5, overridden, options)), (std::vector<uint32_t>{131450000}));
  }
  std::ofstream(path) << "freq = 131550000\n\nhttp-port = eighty\n";
  const CliRun r = runCli({"--config", path.c_str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Error: " + path + ":3: the argument ('eighty') for option '--http-port' is invalid"),
            std::string::npos)
      << r.err;
}

TEST(KestrixOptions, EveryOptionIsReadIntoItsTypedField) {
  const auto description = makeOptionsDescription();
  // --freq carries two values after one flag and --inServer is repeated, so both multi-value forms
  // reach readOptions in one run.
  const char* args[] = {"kestrix", "--device-index", "2", "--device-serial", "0042", "--gain", "40.2",
                        "--freq-correction", "-3", "--agc", "--input-file", "-", "--realtime", "--rtltcp", "pi:1234",
                        "--freq", "131550000", "131725000", "--demodulator", "standard",
                        "--outServer", "sbs:30003", "--inServer", "kx2:5555", "--inServer", "sbs:5556",
                        "--http-port", "8081", "--http-max-connections", "9", "--store-messages", "10",
                        "--vrs-url", "http://vrs/", "--pictures-url", "http://pics/", "--pictures", "/p",
                        "--silhouettes", "/s", "--banners", "/b", "--frdb", "routes.sqb", "--db", "base.sqb",
                        "--no-uplink", "--no-sq", "--no-empty", "--logfile", "m.log", "--logfile-sbs", "m.csv",
                        "--logfile-esbs", "e.csv", "--no-console"};
  const KestrixOptions o = readOptions(parseCommandLine(static_cast<int>(std::size(args)), args, description));
  EXPECT_EQ(o.deviceIndex, 2u);
  EXPECT_EQ(o.deviceSerial, "0042");
  // Compared exactly: the parsed float equals the literal 40.2f.
  EXPECT_EQ(o.gainDb, 40.2f);
  EXPECT_EQ(o.freqCorrectionPpm, -3);
  EXPECT_TRUE(o.agc && o.realtime && o.noUplink && o.noSq && o.noEmpty && o.noConsole);
  EXPECT_EQ(o.inputFile, "-");
  EXPECT_EQ(o.rtltcp, "pi:1234");
  EXPECT_EQ(o.frequenciesHz, (std::vector<uint32_t>{131550000, 131725000}));
  EXPECT_EQ(o.demodulator, AcarsDemodulator::Standard);
  // Feed options in the order they are parsed (inputs first), values in the order given.
  using Feeds = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(o.feeds, (Feeds{{"inServer", {"kx2:5555", "sbs:5556"}}, {"outServer", {"sbs:30003"}}}));
  EXPECT_TRUE(o.hasInputFeed());
  EXPECT_EQ(o.httpPort, 8081u);
  EXPECT_EQ(o.httpMaxConnections, 9u);
  EXPECT_EQ(o.storeMessages, 10u);
  EXPECT_EQ(o.vrsUrl, "http://vrs/");
  EXPECT_EQ(o.picturesUrl, "http://pics/");
  EXPECT_EQ(o.pictures, "/p");
  EXPECT_EQ(o.silhouettes, "/s");
  EXPECT_EQ(o.banners, "/b");
  EXPECT_EQ(o.frdb, "routes.sqb");
  EXPECT_EQ(o.db, "base.sqb");
  EXPECT_EQ(o.logfile, "m.log");
  EXPECT_EQ(o.logfileSbs, "m.csv");
  EXPECT_EQ(o.logfileEsbs, "e.csv");
  // Informational flags stay false when they are not given.
  EXPECT_FALSE(o.help || o.version || o.deviceList);

  // A run with only an output feed: every optional stays empty, the port keeps its 8080 default,
  // and no input feed is seen.
  const char* none[] = {"kestrix", "--outServer", "sbs:30003"};
  const KestrixOptions d = readOptions(parseCommandLine(3, none, description));
  EXPECT_EQ(d.httpPort, 8080u);
  EXPECT_FALSE(d.hasInputFeed());
  EXPECT_FALSE(d.gainDb || d.deviceIndex || d.logfile || d.inputFile);
  EXPECT_EQ(d.demodulator, kDefaultAcarsDemodulator);
}
