// ais-sensitivity: how the AIS receive chains fare against noise and carrier
// offsets.
//
// Sweep mode (default): for each Eb/N0 and each carrier offset asked for,
// messages on both channels go through the receiver's chains in-process
// (byte conversion, then the standard or the coherent chain, both on the same
// recordings). The recordings come from the project's generator (the demo
// messages, in-process) or, with --synth, from the independent shared
// synthesizer and its sample sentences. --seeds runs one recording per seed
// and point. Prints per chain the share of messages decoded with channel,
// payload and fill bits exact; "wrong" counts decodes that match no message
// sent ("long" counts, for the synthesizer, decodes of frames over 424 bits,
// which its expected file leaves out).
//
// False-decode mode (--noise-seconds S): S seconds of noise alone through both
// channels; prints every sentence that comes out (there should be none).
//
//   ais-sensitivity --ebn0 5,8,11,14 --offsets 0 --messages 500 --seeds 1,2,3
//   ais-sensitivity --synth --ebn0 11 --offsets -2500,0,2500
//   ais-sensitivity --noise-seconds 3600 --demodulator coherent
#include "AisChain.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifndef KX_AIS_SYNTH
#define KX_AIS_SYNTH ""  // the shared synthesizer was not built
#endif

namespace {

constexpr double kBytesPerSecond = 576000.0;

struct Options {
  std::vector<double> ebn0 = {5, 8, 11, 14, 17, 20, 30};
  std::vector<double> offsets = {0};
  std::vector<uint64_t> seeds = {1, 2, 3};
  int messages = 500;  // per point, over all seeds
  bool synth = false;
  std::string synthPath = KX_AIS_SYNTH;
  std::string samplesPath = KX_AIS_SAMPLES;
  std::vector<AisDemodulator> demodulators = {AisDemodulator::kStandard, AisDemodulator::kCoherent};
  double noiseSeconds = 0.0;
  bool showWrong = false;
};

template <typename T>
std::vector<T> parseList(const std::string& text) {
  std::vector<T> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) values.push_back(static_cast<T>(std::stod(item)));
  }
  return values;
}

void usage() {
  std::cerr << "usage: ais-sensitivity [--ebn0 LIST] [--offsets LIST] [--seeds LIST] [--messages N]\n"
               "         [--synth] [--synth-path FILE] [--samples FILE]\n"
               "         [--demodulator standard|coherent|both] [--noise-seconds S] [--show-wrong (and missed)]\n";
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--ebn0") {
      o.ebn0 = parseList<double>(value());
    } else if (a == "--offsets") {
      o.offsets = parseList<double>(value());
    } else if (a == "--seeds") {
      o.seeds = parseList<uint64_t>(value());
    } else if (a == "--messages") {
      o.messages = std::stoi(value());
    } else if (a == "--synth") {
      o.synth = true;
    } else if (a == "--synth-path") {
      o.synthPath = value();
    } else if (a == "--samples") {
      o.samplesPath = value();
    } else if (a == "--show-wrong") {
      o.showWrong = true;
    } else if (a == "--noise-seconds") {
      o.noiseSeconds = std::stod(value());
    } else if (a == "--demodulator") {
      const std::string d = value();
      AisDemodulator one;
      if (d == "both") {
        o.demodulators = {AisDemodulator::kStandard, AisDemodulator::kCoherent};
      } else if (parseAisDemodulator(d, one)) {
        o.demodulators = {one};
      } else {
        throw std::invalid_argument("unknown demodulator " + d);
      }
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return true;
}

// Message bits of a key "C,payload,fill".
int keyBits(const std::string& key) {
  const auto first = key.find(',');
  const auto last = key.rfind(',');
  return static_cast<int>(6 * (last - first - 1)) - std::atoi(key.c_str() + last + 1);
}

struct Score {
  std::size_t sent = 0;
  std::size_t good = 0;
  std::size_t wrong = 0;
  std::size_t longFrames = 0;
};

bool gShowWrong = false;

void score(const std::vector<std::string>& expected, const std::vector<std::string>& decoded, bool countLong,
           Score& s) {
  const auto wanted = aisMessageKeys(expected);
  auto got = aisMessageKeys(decoded);
  s.sent += wanted.size();
  for (const auto& key : wanted) {
    const auto it = got.find(key);
    if (it != got.end()) {
      got.erase(it);
      ++s.good;
    } else if (gShowWrong) {
      std::fprintf(stderr, "missed: %s\n", key.c_str());
    }
  }
  for (const auto& key : got) {
    if (countLong && keyBits(key) > 424) {
      ++s.longFrames;
    } else {
      ++s.wrong;
      if (gShowWrong) std::fprintf(stderr, "wrong: %s\n", key.c_str());
    }
  }
}

struct Recording {
  std::vector<uint8_t> bytes;
  std::vector<std::string> expected;
};

Recording generated(double ebn0, double offset, uint64_t seed, int messages) {
  AisGenConfig config;
  config.snrDb = ebn0;
  config.freqErrorHz = offset;
  config.seed = seed;
  AisSignalGenerator generator(config);
  ExpectedSentences expected;
  Recording r;
  const auto demo = demoMessages();
  generator.addSilence(0.1);
  for (int i = 0; i < messages; ++i) {
    // Seed-dependent start in the list, so seeds do not all begin alike.
    const auto& m = demo[(static_cast<std::size_t>(i) + seed) % demo.size()];
    generator.addBurst(m.bits, m.channel);
    for (auto& line : expected.add(m.bits, m.channel)) r.expected.push_back(std::move(line));
    generator.addSilence(0.03);
  }
  generator.addSilence(0.1);
  r.bytes = generator.render();
  return r;
}

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

Recording synthesized(const Options& o, double ebn0, double offset, uint64_t seed, int messages) {
  const TempDir dir("ais-sensitivity");
  const fs::path out = dir.file("rec.cu8");
  const fs::path expected = dir.file("expected.nmea");
  std::ostringstream cmd;
  cmd << '"' << o.synthPath << "\" -i \"" << o.samplesPath << "\" -o \"" << out.string() << "\" -e \""
      << expected.string() << "\" --channel alternate --gap 30 --count " << messages << " --snr " << ebn0
      << " --freq-error " << offset << " --seed " << seed << " 2>/dev/null";
  if (std::system(cmd.str().c_str()) != 0) throw std::runtime_error("the synthesizer failed: " + cmd.str());
  Recording r;
  std::ifstream in(out, std::ios::binary);
  r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  r.expected = readLines(expected);
  return r;
}

int noiseRun(const Options& o) {
  int total = 0;
  for (AisDemodulator d : o.demodulators) {
    AisChain chain(d);
    AisNoiseSource noise(4.0, 99);
    std::vector<uint8_t> buffer(102400);
    const auto bytes = static_cast<std::size_t>(o.noiseSeconds * kBytesPerSecond);
    for (std::size_t done = 0; done < bytes; done += buffer.size()) {
      noise.fill(buffer.data(), buffer.size());
      chain.feed(buffer.data(), buffer.size());
    }
    for (const auto& s : chain.all()) std::cout << aisDemodulatorName(d) << ": " << s << "\n";
    std::cout << aisDemodulatorName(d) << ": " << o.noiseSeconds << " s of noise per channel, "
              << chain.all().size() << " sentences\n";
    total += static_cast<int>(chain.all().size());
  }
  return total == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    parseOptions(argc, argv, o);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    usage();
    return 2;
  }
  gShowWrong = o.showWrong;
  if (o.noiseSeconds > 0.0) return noiseRun(o);
  if (o.synth && (o.synthPath.empty() || !fs::exists(o.synthPath))) {
    std::cerr << "Error: the shared synthesizer is not built (../shared/tools/ais absent?)\n";
    return 2;
  }
  if (o.seeds.empty()) o.seeds = {1};
  const int perSeed = (o.messages + static_cast<int>(o.seeds.size()) - 1) / static_cast<int>(o.seeds.size());

  std::printf("source: %s, %d messages per seed, seeds", o.synth ? "shared synthesizer" : "generator", perSeed);
  for (auto s : o.seeds) std::printf(" %llu", static_cast<unsigned long long>(s));
  std::printf("\n| Eb/N0 dB | offset Hz |");
  for (AisDemodulator d : o.demodulators) std::printf(" %s %% | wrong |", aisDemodulatorName(d));
  if (o.synth) std::printf(" long (coherent) |");
  std::printf("\n|---:|---:|");
  for (std::size_t i = 0; i < o.demodulators.size(); ++i) std::printf("---:|---:|");
  if (o.synth) std::printf("---:|");
  std::printf("\n");
  for (double offset : o.offsets) {
    for (double ebn0 : o.ebn0) {
      std::vector<Score> scores(o.demodulators.size());
      for (uint64_t seed : o.seeds) {
        const Recording r = o.synth ? synthesized(o, ebn0, offset, seed, perSeed) : generated(ebn0, offset, seed, perSeed);
        for (std::size_t i = 0; i < o.demodulators.size(); ++i) {
          AisChain chain(o.demodulators[i]);
          chain.feed(r.bytes.data(), r.bytes.size());
          score(r.expected, chain.all(), o.synth, scores[i]);
        }
      }
      std::printf("| %g | %+g |", ebn0, offset);
      std::size_t longFrames = 0;
      for (const Score& s : scores) {
        std::printf(" %.1f | %zu |", s.sent ? 100.0 * static_cast<double>(s.good) / static_cast<double>(s.sent) : 0.0,
                    s.wrong);
        longFrames = s.longFrames;
      }
      if (o.synth) std::printf(" %zu |", longFrames);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
