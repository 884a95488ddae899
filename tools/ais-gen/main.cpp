// ais-gen: writes a .cu8 recording of AIS bursts from "!AIVDM" sentences.
//
//   ais-gen (-i SENTENCES | --demo) -o OUT.cu8 [-e EXPECTED] [--snr DB|off] [--noise LSB]
//           [--freq-error HZ] [--gap MS] [--lead MS] [--channel MODE]
//           [--count N] [--jitter BITS] [--seed N]
#include "AisSignalGenerator.h"
#include "DemoMessages.h"

#include <boost/program_options.hpp>

#include <fstream>
#include <iostream>

namespace po = boost::program_options;

int main(int argc, char** argv) {
  // Help text is wrapped at 80 columns, with 30 columns for option names.
  po::options_description desc("ais-gen options", 80, 30);
  desc.add_options()
      ("help,h", "This help message")
      ("input,i", po::value<std::string>(), "sentences, one per line (- = standard input)")
      ("demo", "use the built-in demo messages instead of --input")
      ("output,o", po::value<std::string>()->default_value("ais.cu8"), "recording to write")
      ("expected,e", po::value<std::string>(), "also write the sentences a receiver prints")
      ("snr", po::value<std::string>()->default_value("30"), "Eb/N0 in dB, or off")
      ("noise", po::value<double>()->default_value(4.0), "noise standard deviation, 8-bit steps")
      ("freq-error", po::value<double>()->default_value(0.0), "carrier frequency error, Hz")
      ("gap", po::value<double>()->default_value(100.0), "silence between bursts, ms")
      ("lead", po::value<double>()->default_value(100.0), "silence before and after, ms")
      ("channel", po::value<std::string>()->default_value("sentence"), "sentence, alternate, A or B")
      ("count", po::value<unsigned>(), "messages to send, cycling through the input")
      ("jitter", po::value<double>()->default_value(1.0), "random start offset, bits")
      ("seed", po::value<uint64_t>()->default_value(1), "random seed");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  // Without --input or --demo the help is printed with exit code 1; --help alone exits 0.
  if (vm.count("help") || (!vm.count("input") && !vm.count("demo"))) {
    std::cout << desc << "\n";
    return vm.count("help") ? 0 : 1;
  }
  const std::string mode = vm["channel"].as<std::string>();
  if (mode != "sentence" && mode != "alternate" && mode != "A" && mode != "B") {
    std::cerr << "Error: --channel must be sentence, alternate, A or B\n";
    return 1;
  }

  AisGenConfig config;
  // --snr is read as a string so "off" can clear snrDb; anything else goes through std::stod,
  // whose exceptions are caught below.
  const std::string snr = vm["snr"].as<std::string>();
  try {
    if (snr == "off") {
      config.snrDb.reset();
    } else {
      config.snrDb = std::stod(snr);
    }
  } catch (const std::exception&) {
    std::cerr << "Error: --snr needs a number of dB or off\n";
    return 1;
  }
  config.noiseLsb = vm["noise"].as<double>();
  config.freqErrorHz = vm["freq-error"].as<double>();
  config.jitterBits = vm["jitter"].as<double>();
  config.seed = vm["seed"].as<uint64_t>();

  SentenceReadResult input;
  // inputPath names the source in error messages, "the demo set" when --input is absent.
  const std::string inputPath = vm.count("input") ? vm["input"].as<std::string>() : "the demo set";
  // --demo takes precedence when both --demo and --input are given.
  if (vm.count("demo")) {
    input.messages = demoMessages();
  } else if (inputPath == "-") {
    input = readSentences(std::cin);
  } else {
    std::ifstream in(inputPath);
    if (!in) {
      std::cerr << "Error: cannot read " << inputPath << "\n";
      return 1;
    }
    input = readSentences(in);
  }
  // The run fails when no sentence produced a message, even if lines were read.
  if (input.messages.empty()) {
    std::cerr << "Error: no message in " << inputPath << "\n";
    return 1;
  }

  // With 3 messages and --count 7, messages 0,1,2,0,1,2,0 are sent; --count 0 gives a recording of
  // lead silence only.
  const std::size_t count = vm.count("count") ? vm["count"].as<unsigned>() : input.messages.size();
  AisSignalGenerator generator(config);
  ExpectedSentences expected;
  std::vector<std::string> expectedLines;
  const double lead = vm["lead"].as<double>() / 1000.0;
  const double gap = vm["gap"].as<double>() / 1000.0;
  // Lead silence comes before the first burst and after the last, and gap silence between bursts.
  generator.addSilence(lead);
  for (std::size_t i = 0; i < count; ++i) {
    const AisMessage& message = input.messages[i % input.messages.size()];
    const char channel = chooseChannel(mode, message, i);
    generator.addBurst(message.bits, channel);
    // Expected sentences are built in burst order, so per-channel identifiers follow the order the
    // bursts are sent.
    for (auto& line : expected.add(message.bits, channel)) expectedLines.push_back(std::move(line));
    generator.addSilence(i + 1 < count ? gap : lead);
  }
  uint64_t clipped = 0;
  // Noise is added once over the whole buffer, after every burst and silence is in place.
  const std::vector<uint8_t> bytes = generator.render(&clipped);

  const std::string outputPath = vm["output"].as<std::string>();
  std::ofstream out(outputPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state covers both a failed open and a failed write.
  if (!out) {
    std::cerr << "Error: cannot write " << outputPath << "\n";
    return 1;
  }
  if (vm.count("expected")) {
    // The expected file is written only when requested, after the recording.
    std::ofstream e(vm["expected"].as<std::string>());
    for (const auto& line : expectedLines) e << line << "\n";
  }
  // The summary goes to standard error.
  std::cerr << "ais-gen: " << input.sentencesRead << " sentences read, " << input.sentencesSkipped << " skipped, "
            << count << " bursts, " << generator.seconds() << " s, amplitude " << generator.amplitude()
            << ", noise " << generator.noiseSigma() << ", " << clipped << " clipped, " << expectedLines.size()
            << " expected sentences\n";
  return 0;
}
