#pragma once
// Kestrix's command line: the option table as the help lists it, and parsing.

#include <boost/program_options.hpp>

#include "AcarsDemodulatorChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrix {

// Every option, read once from the variables map; start-up works on this.
// Absent options are empty (std::nullopt, false, an empty list).
struct KestrixOptions {
  bool help = false;
  bool version = false;
  bool deviceList = false;
  std::optional<unsigned> deviceIndex;
  std::optional<std::string> deviceSerial;
  std::optional<float> gainDb;
  std::optional<int> freqCorrectionPpm;
  bool agc = false;
  std::optional<std::string> inputFile;  // "-": standard input
  bool realtime = false;
  std::optional<std::string> rtltcp;      // host:port
  std::vector<uint32_t> frequenciesHz;    // in the order given
  AcarsDemodulator demodulator = kDefaultAcarsDemodulator;
  // The feed options given, each with its values in order (FeedSpec.h parses them).
  std::vector<std::pair<std::string, std::vector<std::string>>> feeds;
  unsigned httpPort = 8080;
  std::optional<unsigned> httpMaxConnections;
  std::optional<unsigned> storeMessages;
  std::optional<std::string> vrsUrl;
  std::optional<std::string> picturesUrl;
  std::optional<std::string> pictures;
  std::optional<std::string> silhouettes;
  std::optional<std::string> banners;
  std::optional<std::string> frdb;
  std::optional<std::string> db;
  bool noUplink = false;
  bool noSq = false;
  bool noEmpty = false;
  std::optional<std::string> logfile;
  std::optional<std::string> logfileSbs;
  std::optional<std::string> logfileEsbs;
  bool noConsole = false;
  std::string stationId;                  // --station-id, or the host name
  std::vector<std::string> mqtt;          // broker URLs (MqttUrl.h)

  bool hasInputFeed() const;
};

// The complete option table under the caption "Program options".
boost::program_options::options_description makeOptionsDescription();

// Parses, stores and notifies; --config adds the file's options that the
// command line leaves out. Throws boost::program_options::error on unknown
// options, missing values and values that do not convert (ConfigFileError,
// naming the file and line, for those of the file).
boost::program_options::variables_map parseCommandLine(int argc, const char* const argv[],
                                                       const boost::program_options::options_description& options);

// The typed options of a parsed command line (and configuration file).
KestrixOptions readOptions(const boost::program_options::variables_map& vm);

// The channel frequencies in the order given (several values after one --freq
// and repeated --freq options compose).
std::vector<uint32_t> channelFrequencies(const boost::program_options::variables_map& vm);

// The --station-id value, or the host name ("kestrix" when it cannot be read).
std::string stationId(const boost::program_options::variables_map& vm);

// True when any input feed option is present.
bool hasInputFeedOption(const boost::program_options::variables_map& vm);

// The tuner gain in tenths of dB for a --gain value: the single-precision
// product rounded down (49.6 gives 496, 0.05 gives 0).
int gainTenthsOfDb(float gainDb);

// The --demodulator choice, or the default.
AcarsDemodulator demodulatorChoice(const boost::program_options::variables_map& vm);

}  // namespace kestrix
