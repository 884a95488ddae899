// acars-sensitivity: how the ACARS receive chain fares against noise.
//
// Sweep mode (default): for each Eb/N0 step, N generated messages on one
// channel go through the receiver's own chain in-process (byte conversion,
// AcarsChannel, MskDemodulator, AcarsSignalDecoder); prints the share of
// messages decoded with every field exact, beside the ideal coherent MSK
// figure BER = Q(sqrt(2·Eb/N0)) and whole-message success (1 − BER)^bits.
//
// False-decode mode (--noise-hours H): H hours of pure noise through
// --channels channels; prints every message that comes out (there should be
// none).
#include <boost/program_options.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <tuple>

#include "AcarsRecordingDecoder.h"
#include "MessageFile.h"
#include "Noise.h"
#include "Recording.h"
#include "Scenario.h"

namespace po = boost::program_options;
using namespace acarsgen;

namespace {

using Key = std::tuple<int32_t, char, std::string, char, std::string, char, std::string, std::string, std::string>;

class KeepingSink : public MessageSink {
 public:
  void processMessage(uint32_t, const Message& m) override { messages.push_back(m); }
  std::vector<Message> messages;
};

Key keyOf(const Message& m) {
  return {m.freq, m.mode, m.addr, m.ack, m.label, m.blockid, m.msgno, m.flightid, m.text};
}

Key keyOf(const ScheduledMessage& s, uint32_t hz) {
  const ExpectedFields f = expectedFields(s.spec.block);
  return {static_cast<int32_t>(hz), f.mode, f.addr, f.ack, f.label, f.blockid, f.msgno, f.flightid, f.text};
}

double qFunction(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

const std::vector<uint32_t> kChannels = {131550000, 131725000, 131850000, 131125000,
                                         131475000, 131400000, 131250000, 130825000};

struct StepResult {
  std::size_t sent = 0;
  std::size_t exact = 0;
  std::size_t wrong = 0;  // decoded but matching nothing that was sent
  double theory = 0.0;
  double ber = 0.0;
};

StepResult runStep(double ebn0Db, std::size_t count, uint64_t seed, double offsetHz, double gapSeconds) {
  ScenarioConfig config;
  config.channelsHz = {kChannels[0]};
  config.level = {SignalLevel::Kind::EbN0Db, ebn0Db};
  config.carrierOffsetHz = offsetHz;
  config.gapSeconds = gapSeconds;
  config.seed = seed;
  std::mt19937_64 rng(seed);
  const Scenario scenario(config, randomMessages(count, rng));

  KeepingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink);
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 140000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) receiver.feed(chunk.data(), 2 * n);

  StepResult r;
  r.ber = qFunction(std::sqrt(2.0 * std::pow(10.0, ebn0Db / 10.0)));
  std::map<Key, int> sent;
  for (const ScheduledMessage& m : scenario.messages()) {
    ++sent[keyOf(m, m.channelsHz[0])];
    ++r.sent;
    // Every bit from SOH through the block check sequence must be right.
    const double bits = 8.0 * static_cast<double>(encodeBlock(m.spec.block).size() + 3);
    r.theory += std::pow(1.0 - r.ber, bits);
  }
  r.theory /= static_cast<double>(r.sent);
  for (const Message& m : sink.messages) {
    auto it = sent.find(keyOf(m));
    if (it != sent.end() && it->second > 0) {
      --it->second;
      ++r.exact;
    } else {
      ++r.wrong;
    }
  }
  return r;
}

int sweep(double from, double to, double step, std::size_t count, uint64_t seed, double offsetHz,
          double gapSeconds) {
  std::printf("| Eb/N0 dB | sent | decoded exact | success %% | wrong | ideal BER | ideal success %% |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (double e = from; e <= to + 1e-9; e += step) {
    const StepResult r = runStep(e, count, seed, offsetHz, gapSeconds);
    std::printf("| %.1f | %zu | %zu | %.1f | %zu | %.2e | %.1f |\n", e, r.sent, r.exact,
                100.0 * static_cast<double>(r.exact) / static_cast<double>(r.sent), r.wrong, r.ber, 100.0 * r.theory);
    std::fflush(stdout);
  }
  return 0;
}

int falseDecodes(double hours, std::size_t channelCount, double sigma, uint64_t seed) {
  const std::vector<uint32_t> channels(kChannels.begin(), kChannels.begin() + static_cast<long>(channelCount));
  KeepingSink sink;
  AcarsRecordingDecoder receiver(channels, &sink);
  const auto total = static_cast<uint64_t>(hours * 3600.0 * kSampleRateHz);
  // The renderer with no transmission is exactly the generator's noise floor.
  RecordingRenderer renderer({}, total, sigma, seed);
  std::vector<uint8_t> chunk(2 * 140000);
  const auto start = std::chrono::steady_clock::now();
  uint64_t bits = 0;
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) receiver.feed(chunk.data(), 2 * n);
  for (std::size_t c = 0; c < channels.size(); ++c) bits += receiver.decoder(c).bitCount();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("noise: %.2f h, %zu channels, sigma %.1f, seed %llu: %llu bits demodulated, %zu messages (%.0f s)\n",
              hours, channels.size(), sigma, static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(bits), sink.messages.size(), seconds);
  for (const Message& m : sink.messages) {
    std::printf("  %d %s %s %s\n", m.freq, m.addr.c_str(), m.label.c_str(), escape(m.text).c_str());
  }
  return sink.messages.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  po::options_description desc("acars-sensitivity: ACARS chain against noise\nOptions");
  // clang-format off
  desc.add_options()
    ("help,h", "this text")
    ("from", po::value<double>()->default_value(4.0), "first Eb/N0, dB")
    ("to", po::value<double>()->default_value(20.0), "last Eb/N0, dB")
    ("step", po::value<double>()->default_value(1.0), "Eb/N0 step, dB")
    ("messages", po::value<std::size_t>()->default_value(200), "messages per step")
    ("offset", po::value<double>()->default_value(0.0), "carrier frequency error, Hz")
    ("gap", po::value<double>()->default_value(0.5), "mean silence between messages, s")
    ("noise-hours", po::value<double>(), "false-decode run: this many hours of pure noise instead of the sweep")
    ("channels", po::value<std::size_t>()->default_value(4), "channels of the false-decode run (1 to 8)")
    ("noise", po::value<double>()->default_value(5.0), "noise sigma of the false-decode run, ADC units")
    ("seed", po::value<uint64_t>()->default_value(1), "random seed");
  // clang-format on
  try {
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    if (vm.count("help")) {
      std::cout << desc << "\n";
      return 0;
    }
    const uint64_t seed = vm["seed"].as<uint64_t>();
    if (vm.count("noise-hours")) {
      const std::size_t channels = vm["channels"].as<std::size_t>();
      if (channels < 1 || channels > kChannels.size()) throw std::runtime_error("--channels must be 1 to 8");
      return falseDecodes(vm["noise-hours"].as<double>(), channels, vm["noise"].as<double>(), seed);
    }
    const double step = vm["step"].as<double>();
    if (!(step > 0.0)) throw std::runtime_error("--step must be positive");
    return sweep(vm["from"].as<double>(), vm["to"].as<double>(), step, vm["messages"].as<std::size_t>(), seed,
                 vm["offset"].as<double>(), vm["gap"].as<double>());
  } catch (const std::exception& e) {
    std::cerr << "acars-sensitivity: " << e.what() << "\n";
    return 1;
  }
}
