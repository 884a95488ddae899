// acars-gen: writes an ACARS test recording (unsigned 8-bit I/Q at
// 1,400,000 samples/s, as rtl_sdr writes it) for a list of channels.
#include <boost/program_options.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "MessageFile.h"
#include "Scenario.h"

namespace po = boost::program_options;
using namespace acarsgen;

namespace {

// Each --freq value may hold comma-separated items. Empty items are skipped, so "131.55,,131.725"
// gives two channels; order and duplicates are kept. A bad item throws MessageFileError, which
// main's catch reports.
std::vector<uint32_t> parseFrequencyList(const std::vector<std::string>& values) {
  std::vector<uint32_t> out;
  for (const std::string& value : values) {
    std::stringstream ss(value);
    std::string item;
    while (std::getline(ss, item, ',')) {
      if (!item.empty()) out.push_back(parseFrequency(item));
    }
  }
  return out;
}

void writeExpected(const std::string& path, const Scenario& scenario) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  // The header matches the columns written below.
  out << "# start_s\tend_s\tfreq_hz\tmode\taddr\tack\tlabel\tblockid\tmsgno\tflight\ttext\n";
  for (const ScheduledMessage& m : scenario.messages()) {
    const ExpectedFields f = expectedFields(m.spec.block);
    // There is one row per channel the message went out on, so a message sent on two channels
    // appears twice with the same times.
    for (uint32_t hz : m.channelsHz) {
      // Single-character fields are wrapped in strings so escape also applies to them, and a tab
      // or control byte cannot break a column.
      out << m.startSeconds << '\t' << m.endSeconds << '\t' << hz << '\t' << escape(std::string(1, f.mode)) << '\t'
          << escape(f.addr) << '\t' << escape(std::string(1, f.ack)) << '\t' << escape(f.label) << '\t'
          << escape(std::string(1, f.blockid)) << '\t' << escape(f.msgno) << '\t' << escape(f.flightid) << '\t'
          << escape(f.text) << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  po::options_description desc(
      "acars-gen: ACARS test recording, unsigned 8-bit I/Q at 1,400,000 samples/s\nOptions");
  // clang-format off
  desc.add_options()
    ("help,h", "this text")
    ("freq,f", po::value<std::vector<std::string>>()->composing(), "channel in Hz or MHz (repeat or comma-separate)")
    ("centre", po::value<uint32_t>(), "centre frequency in Hz (default: the receiver's channel plan)")
    ("input,i", po::value<std::string>(), "message list (tab-separated, see README.md)")
    ("random", po::value<std::size_t>()->default_value(0), "add N random messages")
    ("output,o", po::value<std::string>(), "recording file, '-' for standard output")
    ("expected", po::value<std::string>(), "write the expected decodes (tab-separated) to this file")
    ("ebn0", po::value<double>(), "Eb/N0 in dB (default 20)")
    ("cnr", po::value<double>(), "carrier-to-noise ratio in a 2,400 Hz band, dB")
    ("amp", po::value<double>(), "carrier amplitude in ADC units")
    ("noise", po::value<double>()->default_value(5.0), "noise sigma per I/Q component, ADC units")
    ("depth", po::value<double>()->default_value(0.9), "AM modulation depth")
    ("offset", po::value<double>()->default_value(0.0), "carrier frequency error in Hz (all transmissions)")
    ("audio-phase", po::value<double>()->default_value(0.0), "audio phase at bit boundaries, degrees")
    ("prekey", po::value<int>()->default_value(16), "pre-key characters (0xFF)")
    ("gap", po::value<double>()->default_value(0.5), "mean silence between messages, s")
    ("fixed-gap", "exactly --gap between messages instead of a random gap around it")
    ("lead", po::value<double>()->default_value(0.1), "silence before the first message, s")
    ("duration", po::value<double>()->default_value(0.0), "pad the recording with noise to at least this, s")
    ("twin", "send every message without its own channel on the first two channels at once")
    ("etb", "end every block with ETB instead of ETX")
    ("seed", po::value<uint64_t>()->default_value(1), "random seed");
  // clang-format on
  try {
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    // Running with no arguments prints the help as well.
    if (vm.count("help") || argc == 1) {
      std::cout << desc << "\n";
      return 0;
    }
    if (!vm.count("freq")) throw std::runtime_error("--freq is required");
    if (!vm.count("output")) throw std::runtime_error("--output is required");
    // Because at most one of the three is present, the order of the assignments below does not
    // matter.
    if (vm.count("ebn0") + vm.count("cnr") + vm.count("amp") > 1) {
      throw std::runtime_error("give only one of --ebn0, --cnr, --amp");
    }

    ScenarioConfig config;
    config.channelsHz = parseFrequencyList(vm["freq"].as<std::vector<std::string>>());
    if (vm.count("centre")) config.centreHz = vm["centre"].as<uint32_t>();
    config.noiseSigma = vm["noise"].as<double>();
    if (vm.count("cnr")) config.level = {SignalLevel::Kind::CnrDb, vm["cnr"].as<double>()};
    if (vm.count("amp")) config.level = {SignalLevel::Kind::Amplitude, vm["amp"].as<double>()};
    if (vm.count("ebn0")) config.level = {SignalLevel::Kind::EbN0Db, vm["ebn0"].as<double>()};
    // The Eb/N0 and C/N formulas scale A with σ, so with no noise they would give amplitude 0.
    if (config.noiseSigma <= 0.0 && config.level.kind != SignalLevel::Kind::Amplitude) {
      throw std::runtime_error("with --noise 0 give the level with --amp");
    }
    config.depth = vm["depth"].as<double>();
    config.carrierOffsetHz = vm["offset"].as<double>();
    // The value is given in degrees; for example, 90 becomes π/2.
    config.audioPhase = vm["audio-phase"].as<double>() * M_PI / 180.0;
    config.prekeyChars = vm["prekey"].as<int>();
    config.gapSeconds = vm["gap"].as<double>();
    config.randomGap = !vm.count("fixed-gap");
    config.leadSeconds = vm["lead"].as<double>();
    config.minDurationSeconds = vm["duration"].as<double>();
    config.seed = vm["seed"].as<uint64_t>();

    std::vector<MessageSpec> messages;
    if (vm.count("input")) {
      const std::string path = vm["input"].as<std::string>();
      std::ifstream in(path);
      if (!in) throw std::runtime_error("cannot read " + path);
      messages = parseMessages(in);
    }
    // This generator draws only the random messages; Scenario seeds its own generator from the
    // same seed for phases and gaps.
    std::mt19937_64 rng(config.seed);
    const auto random = randomMessages(vm["random"].as<std::size_t>(), rng);
    // Messages from the file come first and random ones follow, which fixes the round-robin
    // channel order.
    messages.insert(messages.end(), random.begin(), random.end());
    for (MessageSpec& m : messages) {
      // --etb and --twin apply to random messages too.
      if (vm.count("etb")) m.block.etb = true;
      // Messages that name their own channels keep them.
      if (vm.count("twin") && m.channelsHz.empty()) {
        if (config.channelsHz.size() < 2) throw std::runtime_error("--twin needs two channels");
        m.channelsHz = {config.channelsHz[0], config.channelsHz[1]};
      }
    }

    // Throws for a bad channel list or block, which the catch below reports.
    const Scenario scenario(config, messages);
    // Status goes to stderr, so standard output can carry the recording when --output is '-'.
    std::cerr << "acars-gen: centre " << scenario.centreHz() << " Hz, carrier amplitude " << scenario.amplitude()
              << ", " << scenario.messages().size() << " messages, " << scenario.durationSeconds() << " s\n";
    // The expected decodes are written before rendering and depend only on the schedule.
    if (vm.count("expected")) writeExpected(vm["expected"].as<std::string>(), scenario);

    const std::string outPath = vm["output"].as<std::string>();
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (outPath != "-") {
      file.open(outPath, std::ios::binary);
      if (!file) throw std::runtime_error("cannot write " + outPath);
      out = &file;
    }
    RecordingRenderer renderer = scenario.renderer();
    // 140,000 complex samples is 0.1 s at 1.4 MHz, which is 280,000 bytes per chunk.
    std::vector<uint8_t> chunk(2 * 140000);
    uint64_t clipped = 0;
    // render counts complex samples and returns 0 at the end, which ends the loop.
    while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
      // Any byte equal to 0 or 255 is counted, whether it was clipped or rounded there.
      for (std::size_t i = 0; i < 2 * n; ++i) clipped += chunk[i] == 0 || chunk[i] == 255;
      out->write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(2 * n));
    }
    out->flush();
    // The flush comes first, so failed buffered writes show up in the stream state.
    if (!*out) throw std::runtime_error("write to " + outPath + " failed");
    if (clipped > 0) {
      std::cerr << "acars-gen: " << clipped << " values clipped at 0 or 255\n";
    }
    return 0;
  } catch (const std::exception& e) {
    // Option parsing errors land here too, and any error ends the program with status 1.
    std::cerr << "acars-gen: " << e.what() << "\n";
    return 1;
  }
}
