/*
 * Declares Kestrix's command-line options and turns the parsed values into a KestrixOptions.
 * makeOptionsDescription gives each option its value type and help text. parseCommandLine stores
 * the command line, then an optional config file, and only then runs notify. readOptions copies
 * each option into a field: switches become booleans, and options that were not given stay empty
 * optionals. The one fixed list of input-feed names serves both input-feed checks.
 */
#include "KestrixOptions.h"

#include "AcarsDemodulatorChoice.h"
#include "ConfigFile.h"
#include "FeedSpec.h"

#include <unistd.h>

#include <cmath>
#include <string>

namespace po = boost::program_options;

namespace kestrix {

namespace {

template <class T>
std::optional<T> optional(const po::variables_map& vm, const char* name) {
  // The result is empty when the option is absent. Otherwise T must be the type the option was
  // declared with (unsigned for unsigned int), or as<T> throws boost::bad_any_cast.
  return vm.count(name) ? std::optional<T>(vm[name].as<T>()) : std::nullopt;
}

// Only options that bring messages in are listed here, so the out* options and --mqtt do not count
// as input feeds. These names must equal the declared option names exactly, or both checks miss
// them.
const char* const kInputFeedOptions[] = {"inConnect", "inConnectId", "inServer", "inServerId", "inServerUdp"};

}  // namespace

po::options_description makeOptionsDescription() {
  // Help is wrapped at 80 columns, and at least 40 of them are left for each description.
  po::options_description options("Program options", 80, 40);
  using Strings = std::vector<std::string>;
  // The help text is built in a local so its c_str() can be passed to add_options. The default it
  // names is the same constant that demodulatorChoice falls back to.
  const std::string demodulatorHelp =
      std::string("ACARS demodulator: coherent (coherent AM and MSK detection with bit-error correction) or "
                  "standard (envelope detection) (default: ") +
      acarsDemodulatorName(kDefaultAcarsDemodulator) + ")";
  // clang-format off
  options.add_options()
    ("help,h", "This help message")
    ("version", "Print the program's version and exit")
    ("config", po::value<std::string>(),
        "Read options from a file of 'name = value' lines (the option names below); the command line wins")
    ("device-list", "List available SDR devices")
    ("device-index", po::value<unsigned int>(), "Select SDR device (default: 0)")
    ("device-serial", po::value<std::string>(), "Select SDR device by serial number")
    ("gain", po::value<float>(), "Set preamp gain of receiver, dB (default: auto)")
    ("freq-correction", po::value<int>(), "Set oscillator frequency correction, ppm (default: 0)")
    ("agc", "Enable automatic gain control in SDR chip (default: off)")
    ("input-file", po::value<std::string>(),
        "Decode a recording instead of a dongle, then stop: unsigned 8-bit I/Q at 1.4 Msps (.cu8, as "
        "rtl_sdr writes it); - reads standard input")
    ("realtime", "Play --input-file at its sample rate (default: as fast as the decoders go)")
    ("rtltcp", po::value<std::string>(), "Take samples from an rtl_tcp server instead of a local dongle. "
        "Format: host:port")
    ("freq", po::value<std::vector<uint32_t>>()->multitoken()->composing(),
        "Set receiver frequency, Hz\nSpecify option --freq multiple times to multiple channels "
        "(Example: --freq XX --freq YY ...)")
    ("demodulator", po::value<AcarsDemodulator>(), demodulatorHelp.c_str())
    ("inConnect", po::value<Strings>()->composing(), "Input connector. Format: (sbs|kx2|json):host:port")
    ("inConnectId", po::value<Strings>()->composing(), "Named input connector. Format: (sbs|kx2|json):host:port:ID")
    ("inServer", po::value<Strings>()->composing(), "Input server. Format: (sbs|kx2|json):port")
    ("inServerId", po::value<Strings>()->composing(), "Named input server. Format: (sbs|kx2|json):port:ID")
    ("inServerUdp", po::value<Strings>()->composing(), "Input UDP server. Format: (sbs|kx2|json):port")
    ("outServer", po::value<Strings>()->composing(), "Output server. Format: (sbs|kx2|pp|json):port")
    ("outConnect", po::value<Strings>()->composing(), "Output connector. Format (sbs|kx2|pp|json):host:port")
    ("outConnectUdp", po::value<Strings>()->composing(), "Output UDP connector. Format: (sbs|kx2|pp|json):host:port")
    ("station-id", po::value<std::string>(),
        "Name of this station in json records (default: the host name)")
    ("mqtt", po::value<Strings>()->composing(),
        "Publish every message to an MQTT broker, one JSON object each. Format: "
        "mqtt[s]://[user:password@]host[:port]/topic[?qos=0|1|2] (repeatable; default: off)")
    ("http-port", po::value<unsigned int>(), "Set port for http server (default: 8080)")
    ("http-max-connections", po::value<unsigned int>(),
        "Set limit of open http connections; more are refused (default: 512)")
    ("store-messages", po::value<unsigned int>(),
        "Most messages kept for the web page's aircraft view; the oldest go first (default: 100000, 0: no limit)")
    ("vrs-url", po::value<std::string>(),
        "Set VirtualRadarServer url for additional aircraft data\n"
        "Example: http://127.0.0.1:8080/VirtualRadar (default: off)")
    ("pictures-url", po::value<std::string>(),
        "Set aircraft pictures collection url\nExample: http://127.0.0.1/path/to/ (default: off)")
    ("pictures", po::value<std::string>(),
        "Set aircraft pictures collection local path\nExample: http://127.0.0.1/path/to/ (default: off)")
    ("silhouettes", po::value<std::string>(), "Set path to directory of aircrafts' silhouettes")
    ("banners", po::value<std::string>(), "Set path to directory of operators' logos")
    ("frdb", po::value<std::string>(), "Set path to flightroutes database file")
    ("db", po::value<std::string>(), "Set path to basestation database file")
    ("no-uplink", "Don't display uplink messages (default: on)")
    ("no-sq", "Don't display messages with SQ label (default: on)")
    ("no-empty", "Don't display empty messages (default: on)")
    ("logfile", po::value<std::string>(), "Set path to log filename (default: off)")
    ("logfile-sbs", po::value<std::string>(), "Set path to SBS CSV log filename (default: off)")
    ("logfile-esbs", po::value<std::string>(), "Set path to extended SBS CSV log filename (default: off)")
    ("no-console", "Disable logging on console (default: on)");
  // clang-format on
  return options;
}

po::variables_map parseCommandLine(int argc, const char* const argv[], const po::options_description& options) {
  po::variables_map vm;
  // An unknown option or an unparsable value throws a po::error here, and runKestrix reports that
  // and exits with 1.
  po::store(po::parse_command_line(argc, argv, options), vm);
  // The config file is read only after the command line has been stored, using the same
  // description and the same map.
  if (vm.count("config")) storeConfigFile(vm["config"].as<std::string>(), options, vm);
  // notify runs once, after both sources are in the map.
  po::notify(vm);
  return vm;
}

std::vector<uint32_t> channelFrequencies(const po::variables_map& vm) {
  // Without --freq the list is empty. Because the option is multitoken and composing, every
  // occurrence and each token after it are collected, so "--freq 1 2 --freq 3" yields {1, 2, 3}.
  if (!vm.count("freq")) return {};
  return vm["freq"].as<std::vector<uint32_t>>();
}

AcarsDemodulator demodulatorChoice(const po::variables_map& vm) {
  return vm.count("demodulator") ? vm["demodulator"].as<AcarsDemodulator>() : kDefaultAcarsDemodulator;
}

bool hasInputFeedOption(const po::variables_map& vm) {
  for (const char* name : kInputFeedOptions) {
    if (vm.count(name)) return true;
  }
  return false;
}

std::string stationId(const po::variables_map& vm) {
  if (vm.count("station-id")) return vm["station-id"].as<std::string>();
  char name[256] = {};
  // The buffer starts zeroed and gethostname may fill at most 255 bytes, so the last byte always
  // stays a terminator. If gethostname fails, "kestrix" is used.
  if (::gethostname(name, sizeof name - 1) != 0) return "kestrix";
  return name;
}

KestrixOptions readOptions(const po::variables_map& vm) {
  KestrixOptions o;
  // A switch declared without a value is true when it appears at least once.
  o.help = vm.count("help") > 0;
  o.version = vm.count("version") > 0;
  o.deviceList = vm.count("device-list") > 0;
  o.deviceIndex = optional<unsigned>(vm, "device-index");
  o.deviceSerial = optional<std::string>(vm, "device-serial");
  o.gainDb = optional<float>(vm, "gain");
  o.freqCorrectionPpm = optional<int>(vm, "freq-correction");
  o.agc = vm.count("agc") > 0;
  o.inputFile = optional<std::string>(vm, "input-file");
  o.realtime = vm.count("realtime") > 0;
  o.rtltcp = optional<std::string>(vm, "rtltcp");
  o.frequenciesHz = channelFrequencies(vm);
  o.demodulator = demodulatorChoice(vm);
  // Each feed option that was given becomes one (name, values) entry, in the order feedOptionNames
  // lists them. An option that was not given adds nothing.
  for (const std::string& name : feedOptionNames()) {
    if (vm.count(name)) o.feeds.emplace_back(name, vm[name].as<std::vector<std::string>>());
  }
  // An absent --http-port becomes 8080 here. --http-max-connections and --store-messages stay
  // empty, and runKestrix passes them on only when they were given.
  o.httpPort = optional<unsigned>(vm, "http-port").value_or(8080);
  o.httpMaxConnections = optional<unsigned>(vm, "http-max-connections");
  o.storeMessages = optional<unsigned>(vm, "store-messages");
  o.vrsUrl = optional<std::string>(vm, "vrs-url");
  o.picturesUrl = optional<std::string>(vm, "pictures-url");
  o.pictures = optional<std::string>(vm, "pictures");
  o.silhouettes = optional<std::string>(vm, "silhouettes");
  o.banners = optional<std::string>(vm, "banners");
  o.frdb = optional<std::string>(vm, "frdb");
  o.db = optional<std::string>(vm, "db");
  o.noUplink = vm.count("no-uplink") > 0;
  o.noSq = vm.count("no-sq") > 0;
  o.noEmpty = vm.count("no-empty") > 0;
  o.logfile = optional<std::string>(vm, "logfile");
  o.logfileSbs = optional<std::string>(vm, "logfile-sbs");
  o.logfileEsbs = optional<std::string>(vm, "logfile-esbs");
  o.noConsole = vm.count("no-console") > 0;
  o.stationId = stationId(vm);
  // The URLs keep their command-line order, and addMqttFeeds derives each client id from a URL's
  // position in this list.
  if (vm.count("mqtt")) o.mqtt = vm["mqtt"].as<std::vector<std::string>>();
  return o;
}

// This checks the feed entries built by readOptions rather than the variables map. An entry counts
// only when its name is one of kInputFeedOptions.
bool KestrixOptions::hasInputFeed() const {
  for (const auto& [name, values] : feeds) {
    for (const char* input : kInputFeedOptions) {
      if (name == input) return true;
    }
  }
  return false;
}

// The value is rounded down, not to the nearest: 12.5 dB gives 125, 9.96 dB gives 99, and -1.25 dB
// gives -12.5, which floors to -13.
int gainTenthsOfDb(float gainDb) {
  const float product = gainDb * 10.0f;
  return static_cast<int>(std::floor(product));
}

}  // namespace kestrix
