/*
 * Defines the option table, turns argv into a MarlowenOptions, and checks the pieces the table
 * leaves as text or float: the --udp host:port split and the gain conversion to tuner tenths.
 * parseMarlowenOptions builds the table with marlowenOptionsDescription, so the help text and the
 * parser share one definition. parseUdpAddress and gainTenths are applied afterwards, only to
 * options that parsed.
 */
#include "MarlowenOptions.h"

#include "ConfigFile.h"
#include "OptionErrors.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cmath>
#include <limits>
#include <map>

namespace po = boost::program_options;


po::options_description marlowenOptionsDescription() {
  // 80 is the help line width and 40 the minimum width left for each description.
  po::options_description desc("Program options", 80, 40);
  desc.add_options()
      ("help,h", "This help message")
      ("version", "Print the program's version and exit")
      ("config", po::value<std::string>(),
          "Read options from a file of 'name = value' lines (the option names below); the command line wins")
      ("device-list", "List Available devices")
      ("device-index", po::value<unsigned>(), "Select RTL device (default: 0)")
      ("gain", po::value<float>(), "Set gain in Receiver, dB (default: Auto)")
      ("agc", "Enable Automatic Gain Control in RTL (default: off)")
      ("freq-correction", po::value<int>(), "Set frequency correction, ppm (default: 0)")
      ("input-file", po::value<std::string>(),
          "Decode a recording instead of a dongle, then stop: unsigned 8-bit I/Q at 288 ksps on 162 MHz "
          "(.cu8, as rtl_sdr writes it); - reads standard input")
      ("realtime", "Play --input-file at its sample rate (default: as fast as the decoders go)")
      ("rtltcp", po::value<std::string>(), "Take samples from an rtl_tcp server instead of a local dongle. "
          "Format: host:port")
      ("net", po::value<unsigned>(), "Enable network-server on port (default: off)")
      ("udp", po::value<std::string>(), "UDP server address. Format: address:port (default: off)")
      ("mqtt", po::value<std::vector<std::string>>()->composing(),
          "Publish every sentence to an MQTT broker, as {\"channel\":\"A\",\"nmea\":\"!AIVDM...\"}. Format: "
          "mqtt[s]://[user:password@]host[:port]/topic[?qos=0|1|2] (repeatable; default: off)")
      ("metrics-port", po::value<unsigned>(), "Serve Prometheus metrics at /metrics on port (default: off)")
      ("no-console", "Disable logging on console (default: on)")
      ("verbose", "Verbose output signal level")
      ("demodulator", po::value<std::string>(), "Receive chain: coherent or standard (default: coherent)");
  return desc;
}

bool parseMarlowenOptions(const std::vector<std::string>& args, MarlowenOptions& options, std::string& error) {
  // Reset first, so fields set by an earlier call do not survive into this result.
  options = MarlowenOptions{};
  options.noArguments = args.size() <= 1;
  // Only the arguments after argv[0] reach the parser; a lone program name gives an empty list and
  // sets noArguments, which the caller treats like --help.
  const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  try {
    po::variables_map vm;
    const po::options_description description = marlowenOptionsDescription();
    po::store(po::command_line_parser(rest).options(description).run(), vm);
    // The config file is read only when --config was named, after the command line is stored, and
    // notify runs once both are in the map.
    if (vm.count("config")) storeConfigFile(vm["config"].as<std::string>(), description, vm);
    po::notify(vm);
    options.help = vm.count("help") > 0;
    options.version = vm.count("version") > 0;
    options.deviceList = vm.count("device-list") > 0;
    if (vm.count("device-index")) options.deviceIndex = vm["device-index"].as<unsigned>();
    if (vm.count("gain")) options.gain = vm["gain"].as<float>();
    options.agc = vm.count("agc") > 0;
    if (vm.count("freq-correction")) options.freqCorrection = vm["freq-correction"].as<int>();
    if (vm.count("input-file")) options.inputFile = vm["input-file"].as<std::string>();
    options.realtime = vm.count("realtime") > 0;
    if (vm.count("rtltcp")) options.rtltcp = vm["rtltcp"].as<std::string>();
    // Rejected before the later fields are read, so on this error the struct holds only the fields
    // above.
    if (options.inputFile && options.rtltcp) {
      error = "--input-file and --rtltcp cannot be used together";
      return false;
    }
    if (vm.count("net")) options.net = vm["net"].as<unsigned>();
    if (vm.count("udp")) options.udp = vm["udp"].as<std::string>();
    if (vm.count("mqtt")) options.mqtt = vm["mqtt"].as<std::vector<std::string>>();
    if (vm.count("metrics-port")) options.metricsPort = vm["metrics-port"].as<unsigned>();
    options.noConsole = vm.count("no-console") > 0;
    options.verbose = vm.count("verbose") > 0;
    if (vm.count("demodulator") && !parseAisDemodulator(vm["demodulator"].as<std::string>(), options.demodulator)) {
      error = "invalid value for --demodulator: " + vm["demodulator"].as<std::string>() +
              " (coherent or standard)";
      return false;
    }
  } catch (po::error& e) {
    error = optionErrorText(e);
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

UdpAddressError parseUdpAddress(const std::string& text, UdpAddress& address) {
  // Starts with one empty part and opens a new one at every colon: "localhost" yields one part and
  // "a:1:2" three, both an invalid address; "localhost:" yields two with an empty port.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ':') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 2) return UdpAddressError::kInvalidAddress;
  // A port is 1 to 65535 written in decimal digits, nothing else.
  const std::string& port = parts[1];
  // At most five digits keeps value below 100000, so the accumulation cannot overflow before the
  // range check; "65536" passes the length and digit checks and fails at the range.
  if (port.empty() || port.size() > 5) return UdpAddressError::kInvalidPort;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return UdpAddressError::kInvalidPort;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return UdpAddressError::kInvalidPort;
  // address is written only on success, and the host text is not checked beyond holding no colon.
  address.host = parts[0];
  address.port = static_cast<uint16_t>(value);
  return UdpAddressError::kNone;
}

int gainTenths(float gainDb) {
  // The float is widened before multiplying, then floored: 49.6f is 49.59999847 in double, times
  // 10 gives 495.9999847, floored to 495; 40.2f gives 402.0000076 and so 402.
  const double tenths = std::floor(static_cast<double>(gainDb) * 10.0);
  // Far outside any tuner's range; keep the conversion defined.
  if (!(tenths > std::numeric_limits<int>::min() && tenths < std::numeric_limits<int>::max())) return 0;
  return static_cast<int>(tenths);
}
