// Configuration files: what a file sets, what the command line overrides, and
// the file and line of every error.
#include "ConfigFile.h"
#include "TempDir.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace po = boost::program_options;

namespace {

// http-port has a default so the tests can check that a file replaces a defaulted value. freq is
// composing so repeated lines can be checked. agc and no-console take no value.
po::options_description testOptions() {
  po::options_description options("Program options");
  options.add_options()
    ("help,h", "help")
    ("config", po::value<std::string>(), "file")
    ("freq", po::value<std::vector<uint32_t>>()->multitoken()->composing(), "Hz")
    ("gain", po::value<float>(), "dB")
    ("http-port", po::value<unsigned>()->default_value(8080), "port")
    ("logfile", po::value<std::string>(), "path")
    ("no-console", "switch")
    ("agc", "switch");
  return options;
}

// An empty error means the load succeeded.
struct Result {
  po::variables_map vm;
  std::string error;
};

// Stores the command line, then the file, then runs notify, which is the order storeConfigFile
// needs. The command-line parser uses Boost's default style here, unlike the file reader.
Result load(const std::string& file, std::vector<std::string> commandLine = {}) {
  const po::options_description options = testOptions();
  Result r;
  try {
    po::store(po::command_line_parser(commandLine).options(options).run(), r.vm);
    std::istringstream in(file);
    storeConfigFile(in, "station.conf", options, r.vm);
    po::notify(r.vm);
  } catch (po::error& e) {
    r.error = e.what();
  }
  return r;
}

std::vector<uint32_t> freqs(const po::variables_map& vm) {
  // An absent freq gives an empty list, so a test can compare lists without checking count first.
  return vm.count("freq") ? vm["freq"].as<std::vector<uint32_t>>() : std::vector<uint32_t>{};
}

struct ErrorCase {
  std::string file;
  std::string error;
};

class ConfigFileErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ConfigFileErrorTest, NamesTheFileAndLine) {
  const Result r = load(GetParam().file);
  EXPECT_EQ(r.error, GetParam().error);
}

// Each expected text starts with "station.conf:N:", where N is the line of the problem after blank
// and comment lines have been counted.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFileErrorTest,
    ::testing::Values(
        ErrorCase{"freq = 131550000\nfrq = 131725000\n", "station.conf:2: unrecognised option 'frq'"},
        ErrorCase{"# comment\n\ngain = loud\n", "station.conf:3: the argument ('loud') for option '--gain' is invalid"},
        ErrorCase{"freq = 131550000\nfreq = 131.725\n",
                  "station.conf:2: the argument ('131.725') for option '--freq' is invalid"},
        ErrorCase{"gain\n", "station.conf:1: expected 'name = value', got 'gain'"},
        ErrorCase{"= 5\n", "station.conf:1: an option name is missing before '='"},
        ErrorCase{"gain =\n", "station.conf:1: option 'gain' needs a value"},
        ErrorCase{"no-console = maybe\n",
                  "station.conf:1: option 'no-console' is a switch: its value is true or false, not 'maybe'"},
        ErrorCase{"[receiver]\nfreq = 1\n", "station.conf:1: sections are not supported: '[receiver]'"},
        ErrorCase{"config = other.conf\n", "station.conf:1: 'config' cannot be used inside a configuration file"},
        // A prefix of a name is not the name (the command line would guess).
        ErrorCase{"log = x\n", "station.conf:1: unrecognised option 'log'"},
        // '%' in a value must not make the option library's message loop.
        ErrorCase{"gain = %value%\n", "station.conf:1: the argument ('?value?') for option '--gain' is invalid"}));

// The file mixes a CRLF comment line, a comment after a value, an indented line with no spaces
// around '=', and switches given as yes and off.
TEST(ConfigFileTest, FileValuesRepeatedKeysSwitchesAndComments) {
  const Result r = load(
      "# receiver\r\n"
      "freq = 131550000   # first channel\n"
      "  freq=131725000\n"
      "gain = 40.2\n"
      "no-console = yes\n"
      "agc = off\n"
      "logfile = /var/log/kestrix/messages.log\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(freqs(r.vm), (std::vector<uint32_t>{131550000, 131725000}));
  EXPECT_FLOAT_EQ(r.vm["gain"].as<float>(), 40.2f);
  EXPECT_EQ(r.vm.count("no-console"), 1u);
  // "agc = off" stores nothing, so the switch is absent.
  EXPECT_EQ(r.vm.count("agc"), 0u);
  EXPECT_EQ(r.vm["logfile"].as<std::string>(), "/var/log/kestrix/messages.log");
  // No http-port line, so the declared default of 8080 remains.
  EXPECT_EQ(r.vm["http-port"].as<unsigned>(), 8080u);
}

// The command line gives freq 3 and gain 20. The file's freq 1 and 2 are dropped, not appended,
// and logfile, which the command line left out, comes from the file.
TEST(ConfigFileTest, TheCommandLineWinsForSingleRepeatableAndDefaultedOptions) {
  const std::string file = "freq = 1\nfreq = 2\ngain = 10\nhttp-port = 9000\nlogfile = file.log\n";
  const Result r = load(file, {"--freq", "3", "--gain", "20"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(freqs(r.vm), (std::vector<uint32_t>{3}));
  EXPECT_FLOAT_EQ(r.vm["gain"].as<float>(), 20.0f);
  // A default is not a command-line value: the file sets the port.
  EXPECT_EQ(r.vm["http-port"].as<unsigned>(), 9000u);
  EXPECT_EQ(r.vm["logfile"].as<std::string>(), "file.log");
}

TEST(ConfigFileTest, AnUnreadableFileIsAnErrorNamingIt) {
  po::variables_map vm;
  const TempDir dir("config_file");
  // The file is never created, so opening it fails.
  const std::string path = dir.file("missing.conf");
  try {
    storeConfigFile(path, testOptions(), vm);
    FAIL() << "no error";
  } catch (const ConfigFileError& e) {
    // rfind with position 0 tests for a prefix, because the system's reason text after it differs
    // between platforms.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot read the configuration file: ", 0), 0u) << e.what();
  }
}

TEST(ConfigFileTest, ReadsAFileFromDisk) {
  const TempDir dir("config_file");
  const std::string path = dir.file("station.conf");
  // The temporary ofstream is destroyed at the end of this statement, which closes and flushes the
  // file before it is read.
  std::ofstream(path) << "freq = 131550000\ngain = 7\n";
  po::variables_map vm;
  storeConfigFile(path, testOptions(), vm);
  EXPECT_EQ(freqs(vm), (std::vector<uint32_t>{131550000}));
}

}  // namespace
