// acars-sensitivity: how the ACARS receive chains fare against noise.
//
// Sweep mode (default): for each Eb/N0 step and each audio phase and carrier
// offset asked for, messages on one channel (131.550 MHz) go through the
// receiver's own chains in-process (byte conversion, channelizer,
// demodulator, block decoder), each chain asked for by --demodulator on the
// same recordings. The recordings come from the project's generator
// (in-process), or with --synth from the independent shared synthesizer and
// its sample texts. --seeds runs several recordings per point. --adjacent
// adds a neighbour 25 kHz up, at the given level above the measured channel
// and busy whenever a measured message is on the air. Prints, per chain, the
// share of messages decoded with every field exact; "wrong" counts decodes on
// the measured channel that were never sent there.
//
// False-decode mode (--noise-hours H): H hours of pure noise through
// --channels channels; prints every message that comes out (there should be
// none).
#include <boost/program_options.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "AcarsRecordingDecoder.h"
#include "CoherentAcarsDecoder.h"
#include "MessageFile.h"
#include "Noise.h"
#include "Recording.h"
#include "SweepTrial.h"
#include "TempDir.h"

namespace po = boost::program_options;
namespace fs = std::filesystem;
using namespace sweep;

namespace {

// Samples per second of the recordings, used to turn hours of noise into a sample count.
constexpr double kSampleRate = 1400000.0;

// Keeps every decoded message in arrival order. The frequency argument is ignored, because each
// Message carries its own freq.
class KeepingSink : public MessageSink {
 public:
  void processMessage(uint32_t, const Message& m) override { messages.push_back(m); }
  std::vector<Message> messages;
};

// Tail probability of the standard normal, computed through erfc: qFunction(0) is 0.5, and
// qFunction(4.47) is about 3.9e-6.
double qFunction(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// The false-decode run takes the first --channels entries of this list, which is why that option
// stops at 8.
const std::vector<uint32_t> kNoiseChannels = {131550000, 131725000, 131850000, 131125000,
                                              131475000, 131400000, 131250000, 130825000};

// Counts for one cell of the sweep. add pools cells and seeds by summing every field, so percent()
// on a pooled score weights each message equally.
struct Score {
  std::size_t sent = 0;
  std::size_t exact = 0;
  std::size_t wrong = 0;   // on the measured channel, never sent there
  std::size_t leaked = 0;  // on the measured channel, sent on the neighbour
  uint64_t corrected = 0;  // bits corrected (coherent chain)
  double ideal = 0.0;      // expected successes of ideal coherent detection without correction

  void add(const Score& o) {
    sent += o.sent;
    exact += o.exact;
    wrong += o.wrong;
    leaked += o.leaked;
    corrected += o.corrected;
    ideal += o.ideal;
  }
  double percent() const { return sent == 0 ? 0.0 : 100.0 * static_cast<double>(exact) / static_cast<double>(sent); }
};

// Degrees are truncated to a whole number for the title, so 45.7 shows as 45°.
std::string phaseTitle(const std::optional<double>& phaseDeg) {
  return phaseDeg ? std::to_string(static_cast<int>(*phaseDeg)) + "°" : std::string("random");
}

// Kilohertz, with an explicit plus sign when positive: 500 Hz shows as +0.5, −1500 as -1.5 and 0
// as 0.
std::string offsetTitle(double offsetHz) {
  std::ostringstream s;
  s << (offsetHz > 0 ? "+" : "") << offsetHz / 1000.0;
  return s.str();
}

// Every chain decodes the same recording.
std::vector<Score> decodeTrial(Trial& trial, const std::vector<AcarsDemodulator>& chains, double ebn0Db) {
  // Sized once, before the receivers take pointers into it, so those addresses stay valid while
  // decoding.
  std::vector<KeepingSink> sinks(chains.size());
  std::vector<std::unique_ptr<AcarsRecordingDecoder>> receivers;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    receivers.push_back(
        std::make_unique<AcarsRecordingDecoder>(trial.channelsHz, &sinks[i], trial.centreHz, chains[i]));
  }
  // Each chunk goes to every receiver in turn, so all chains see the same bytes from a stream that
  // can be read only once.
  std::vector<uint8_t> chunk(2 * 140000);
  while (const std::size_t n = trial.stream->read(chunk.data(), chunk.size())) {
    for (auto& r : receivers) r->feed(chunk.data(), n);
  }
  // Bit error rate of ideal coherent detection at this Eb/N0. At 10 dB it is qFunction(√20) ≈
  // 3.9e-6, so a 248-bit message gets through uncorrected with probability about 0.999.
  const double ber = qFunction(std::sqrt(2.0 * std::pow(10.0, ebn0Db / 10.0)));
  std::vector<Score> scores(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) {
    Score& s = scores[i];
    // Counted multisets, rebuilt for every chain, so a key sent twice can be matched twice and no
    // more. Neighbour keys are moved onto the measured frequency, so a neighbour message decoded
    // there is recognised as leaked.
    std::map<MessageKey, int> sent, neighbour;
    for (const MessageKey& k : trial.sent) ++sent[k];
    for (MessageKey k : trial.neighbour) {
      std::get<0>(k) = static_cast<int32_t>(trial.measuredHz);
      ++neighbour[k];
    }
    s.sent = trial.sent.size();
    for (std::size_t bits : trial.checkedBits) s.ideal += std::pow(1.0 - ber, static_cast<double>(bits));
    for (const Message& m : sinks[i].messages) {
      // Decodes on any other channel, including the neighbour's own, are not scored.
      if (m.freq != static_cast<int32_t>(trial.measuredHz)) continue;
      const MessageKey k = keyOf(m);
      // A decode counts as exact before it can count as leaked. Anything that matches neither list
      // is wrong and is printed.
      if (auto it = sent.find(k); it != sent.end() && it->second > 0) {
        --it->second;
        ++s.exact;
      } else if (auto n = neighbour.find(k); n != neighbour.end() && n->second > 0) {
        --n->second;
        ++s.leaked;
      } else {
        ++s.wrong;
        std::fprintf(stderr, "  %s: wrong message at %.1f dB: %s %s %s\n", acarsDemodulatorName(chains[i]), ebn0Db,
                     m.addr.c_str(), m.label.c_str(), acarsgen::escape(m.text).c_str());
      }
    }
    // Only a coherent decoder reports corrected bits. For the standard chain the cast yields null
    // and corrected stays 0.
    for (std::size_t c = 0; c < receivers[i]->channels().size(); ++c) {
      if (auto* d = dynamic_cast<CoherentAcarsDecoder*>(receivers[i]->channels()[c]->decoder())) {
        if (receivers[i]->channels()[c]->frequencyHz() == trial.measuredHz) s.corrected = d->correctedBitCount();
      }
    }
  }
  return scores;
}

struct SweepOptions {
  double from = 4.0, to = 20.0, step = 1.0;
  std::vector<std::optional<double>> phasesDeg;  // empty value: random for every message
  std::vector<double> offsetsHz;
  std::vector<AcarsDemodulator> chains;
  TrialSettings base;
  int seeds = 1;
  std::optional<SynthesizerSetup> synth;
};

// One table per chain: a row per Eb/N0 step (and carrier offset, when there
// are several), a column per audio phase.
int runSweep(const SweepOptions& o) {
  // The 1e-9 slack keeps the last step despite accumulated rounding, so 4 to 20 by 1 gives 17
  // steps.
  std::vector<double> steps;
  for (double e = o.from; e <= o.to + 1e-9; e += o.step) steps.push_back(e);
  // Rows run over steps first and offsets within a step. With two offsets, row 5 is the third step
  // and the second offset.
  const std::size_t rows = steps.size() * o.offsetsHz.size();
  // results[chain][row][phase]
  std::vector<std::vector<std::vector<Score>>> results(
      o.chains.size(), std::vector<std::vector<Score>>(rows, std::vector<Score>(o.phasesDeg.size())));
  for (std::size_t row = 0; row < rows; ++row) {
    const double ebn0 = steps[row / o.offsetsHz.size()];
    const double offset = o.offsetsHz[row % o.offsetsHz.size()];
    for (std::size_t pi = 0; pi < o.phasesDeg.size(); ++pi) {
      // Seeds run upward from the base seed, and their scores are summed into the same cell.
      for (int seed = 0; seed < o.seeds; ++seed) {
        TrialSettings s = o.base;
        s.ebn0Db = ebn0;
        s.audioPhaseDeg = o.phasesDeg[pi];
        s.offsetHz = offset;
        s.seed = o.base.seed + static_cast<uint64_t>(seed);
        Trial trial = o.synth ? synthesizerTrial(s, *o.synth) : generatorTrial(s);
        const std::vector<Score> scores = decodeTrial(trial, o.chains, s.ebn0Db);
        for (std::size_t k = 0; k < o.chains.size(); ++k) results[k][row][pi].add(scores[k]);
      }
      // One progress line per cell on stderr, with the pooled exact/sent counts of every chain.
      std::fprintf(stderr, "%.1f dB, %s, %s kHz:", ebn0, phaseTitle(o.phasesDeg[pi]).c_str(),
                   offsetTitle(offset).c_str());
      for (std::size_t k = 0; k < o.chains.size(); ++k) {
        const Score& sc = results[k][row][pi];
        std::fprintf(stderr, " %s %zu/%zu", acarsDemodulatorName(o.chains[k]), sc.exact, sc.sent);
      }
      std::fprintf(stderr, "\n");
    }
  }
  // The offset column appears only when more than one offset was asked for.
  const bool offsetColumn = o.offsetsHz.size() > 1;
  for (std::size_t k = 0; k < o.chains.size(); ++k) {
    // The messages-per-cell figure is the sent count of the first cell.
    std::printf("\n%s chain: %% decoded exactly (messages per cell: %zu)\n\n| Eb/N0 dB |",
                acarsDemodulatorName(o.chains[k]), results[k][0][0].sent);
    if (offsetColumn) std::printf(" offset kHz |");
    for (const auto& p : o.phasesDeg) std::printf(" %s |", phaseTitle(p).c_str());
    std::printf(" ideal, no correction |\n|---:|");
    if (offsetColumn) std::printf("---:|");
    // One separator per phase column, plus one for the ideal column.
    for (std::size_t c = 0; c <= o.phasesDeg.size(); ++c) std::printf("---:|");
    std::printf("\n");
    Score total;
    for (std::size_t row = 0; row < rows; ++row) {
      std::printf("| %.1f |", steps[row / o.offsetsHz.size()]);
      if (offsetColumn) std::printf(" %s |", offsetTitle(o.offsetsHz[row % o.offsetsHz.size()]).c_str());
      for (const Score& sc : results[k][row]) {
        std::printf(" %.1f |", sc.percent());
        total.add(sc);
      }
      const Score& first = results[k][row][0];
      // The ideal figure is the first phase column's expected successes as a percentage of its
      // sent messages.
      std::printf(" %.1f |\n", first.sent ? 100.0 * first.ideal / static_cast<double>(first.sent) : 0.0);
    }
    // Totals pool every cell of this chain's table.
    std::printf("\n%s: %zu messages sent, %zu decoded exactly, %zu wrong, %zu leaked from the neighbour, "
                "%llu bits corrected\n",
                acarsDemodulatorName(o.chains[k]), total.sent, total.exact, total.wrong, total.leaked,
                static_cast<unsigned long long>(total.corrected));
  }
  std::fflush(stdout);
  return 0;
}

int falseDecodes(double hours, std::size_t channelCount, double sigma, uint64_t seed, AcarsDemodulator chain) {
  const std::vector<uint32_t> channels(kNoiseChannels.begin(),
                                       kNoiseChannels.begin() + static_cast<long>(channelCount));
  KeepingSink sink;
  AcarsRecordingDecoder receiver(channels, &sink, 0, chain);
  // hours · 3600 · 1400000 samples, which is 5.04e9 for one hour.
  const auto total = static_cast<uint64_t>(hours * 3600.0 * kSampleRate);
  // The renderer with no transmission is exactly the generator's noise floor.
  acarsgen::RecordingRenderer renderer({}, total, sigma, seed);
  // The renderer counts samples and the receiver counts bytes, so each call renders half the
  // chunk's size and feeds twice the samples returned.
  std::vector<uint8_t> chunk(2 * 140000);
  const auto start = std::chrono::steady_clock::now();
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) receiver.feed(chunk.data(), 2 * n);
  uint64_t bits = 0;
  uint64_t syncs = 0;
  // Bits are summed over all channels, while syncs come only from coherent decoders.
  for (std::size_t c = 0; c < channels.size(); ++c) {
    bits += receiver.bitCount(c);
    if (auto* d = dynamic_cast<CoherentAcarsDecoder*>(receiver.channels()[c]->decoder())) syncs += d->syncCount();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("noise: %.2f h, %zu channels, sigma %.1f, seed %llu, %s chain: %llu bits demodulated",
              hours, channels.size(), sigma, static_cast<unsigned long long>(seed), acarsDemodulatorName(chain),
              static_cast<unsigned long long>(bits));
  if (chain == AcarsDemodulator::Coherent) std::printf(" after %llu syncs", static_cast<unsigned long long>(syncs));
  std::printf(", %zu messages (%.0f s)\n", sink.messages.size(), seconds);
  for (const Message& m : sink.messages) {
    std::printf("  %d %s %s %s\n", m.freq, m.addr.c_str(), m.label.c_str(), acarsgen::escape(m.text).c_str());
  }
  // Any message out of pure noise makes the status 2.
  return sink.messages.empty() ? 0 : 2;
}

// Empty parts are dropped, so '0,,90,' gives 0 and 90.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string part; std::getline(ss, part, ',');) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// Unknown names throw, and so does a list with no names at all.
std::vector<AcarsDemodulator> parseChains(const std::string& text) {
  std::vector<AcarsDemodulator> chains;
  for (const std::string& name : splitList(text)) {
    const auto kind = parseAcarsDemodulator(name);
    if (!kind) throw std::runtime_error("--demodulator: standard or coherent, not '" + name + "'");
    chains.push_back(*kind);
  }
  if (chains.empty()) throw std::runtime_error("--demodulator: name at least one chain");
  return chains;
}

}  // namespace

int main(int argc, char** argv) {
  po::options_description desc("acars-sensitivity: ACARS chains against noise\nOptions");
  // clang-format off
  desc.add_options()
    ("help,h", "this text")
    ("demodulator", po::value<std::string>()->default_value(acarsDemodulatorName(kDefaultAcarsDemodulator)),
     "chains to measure, comma-separated: standard, coherent")
    ("from", po::value<double>()->default_value(4.0), "first Eb/N0, dB")
    ("to", po::value<double>()->default_value(20.0), "last Eb/N0, dB")
    ("step", po::value<double>()->default_value(1.0), "Eb/N0 step, dB")
    ("messages", po::value<std::size_t>()->default_value(200), "generator: messages per recording")
    ("seeds", po::value<int>()->default_value(1), "recordings per point (seeds seed, seed + 1, …)")
    ("phase", po::value<std::string>()->default_value("0"),
     "audio phase at the bit boundaries, degrees or 'random' (per message); "
     "a comma-separated list gives a column each")
    ("offset", po::value<std::string>()->default_value("0"),
     "carrier frequency error, Hz; a comma-separated list gives a row each")
    ("adjacent", po::value<double>(), "a neighbour 25 kHz up, this many dB above the measured channel")
    ("gap", po::value<double>()->default_value(0.5), "mean silence between messages, s")
    ("synth", po::value<std::string>(), "take the recordings from this shared synthesizer program instead")
    ("synth-messages", po::value<std::string>(), "the synthesizer's message list (its sample texts)")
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
    // Parsed before the mode is chosen, so a bad --demodulator fails in both modes.
    const std::vector<AcarsDemodulator> chains = parseChains(vm["demodulator"].as<std::string>());
    const uint64_t seed = vm["seed"].as<uint64_t>();
    if (vm.count("noise-hours")) {
      const std::size_t channels = vm["channels"].as<std::size_t>();
      if (channels < 1 || channels > kNoiseChannels.size()) throw std::runtime_error("--channels must be 1 to 8");
      int status = 0;
      // Each chain gets its own full noise run with the same seed. The worst status is kept, which
      // is 2 when any chain decoded something.
      for (AcarsDemodulator chain : chains) {
        status = std::max(status, falseDecodes(vm["noise-hours"].as<double>(), channels, vm["noise"].as<double>(),
                                               seed, chain));
      }
      return status;
    }
    SweepOptions o;
    o.from = vm["from"].as<double>();
    o.to = vm["to"].as<double>();
    o.step = vm["step"].as<double>();
    // A zero or negative step would never reach --to, and the negated test also refuses NaN.
    if (!(o.step > 0.0)) throw std::runtime_error("--step must be positive");
    o.chains = chains;
    o.seeds = vm["seeds"].as<int>();
    if (o.seeds < 1) throw std::runtime_error("--seeds must be at least 1");
    o.base.seed = seed;
    o.base.messages = vm["messages"].as<std::size_t>();
    o.base.gapSeconds = vm["gap"].as<double>();
    if (vm.count("adjacent")) o.base.adjacentDb = vm["adjacent"].as<double>();
    // 'random' becomes an empty optional, which the trial turns into a phase drawn per message.
    // Any other entry must parse with std::stod, whose exceptions are caught below.
    for (const std::string& p : splitList(vm["phase"].as<std::string>())) {
      o.phasesDeg.push_back(p == "random" ? std::optional<double>() : std::stod(p));
    }
    for (const std::string& f : splitList(vm["offset"].as<std::string>())) o.offsetsHz.push_back(std::stod(f));
    if (o.phasesDeg.empty() || o.offsetsHz.empty()) {
      throw std::runtime_error("--phase and --offset need at least one value each");
    }
    // Declared outside the if so the temporary directory lives until runSweep has finished with
    // it.
    std::optional<TempDir> workDir;
    if (vm.count("synth")) {
      if (!vm.count("synth-messages")) throw std::runtime_error("--synth needs --synth-messages");
      workDir.emplace("acars-sensitivity");
      o.synth =
          SynthesizerSetup{vm["synth"].as<std::string>(), vm["synth-messages"].as<std::string>(), workDir->path()};
    }
    return runSweep(o);
  } catch (const std::exception& e) {
    std::cerr << "acars-sensitivity: " << e.what() << "\n";
    return 1;
  }
}
