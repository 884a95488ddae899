// Speed of the whole AIS receive chain for both channels (8-bit I/Q to
// floats, then the standard chain: front end, filter, clock recovery,
// framing; or the coherent demodulator), its sensitivity, and its false
// decodes on noise. Signals come from the project's generator. The second
// argument of each benchmark picks the chain (0 standard, 1 coherent).
//
//   build/bench/bench_ais                                   speed, SNR table, 60 s of noise
//   AIS_NOISE_SECONDS=3600 build/bench/bench_ais --benchmark_filter=Noise   one hour of noise
#include "AisChain.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kBytesPerSecond = 576000.0;  // 288,000 complex samples

// Reports `what` as the benchmark's error when `ok` is false: a decoder that
// has stopped decoding must not pass as a fast one.
void failUnless(benchmark::State& state, bool ok, const std::string& what) {
  if (!ok) state.SkipWithError(what.c_str());
}

struct ChainRecording {
  std::vector<uint8_t> bytes;
  std::size_t sentences = 0;  // what a perfect receiver prints
};

// Ten seconds of both channels: the demo messages, one burst every 100 ms.
const ChainRecording& recording() {
  static const ChainRecording r = [] {
    AisGenConfig config;
    config.seed = 42;
    AisSignalGenerator generator(config);
    ExpectedSentences expected;
    ChainRecording out;
    const auto messages = demoMessages();
    generator.addSilence(0.1);
    for (int i = 0; generator.seconds() < 9.9; ++i) {
      const auto& m = messages[static_cast<std::size_t>(i) % messages.size()];
      generator.addBurst(m.bits, m.channel);
      out.sentences += expected.add(m.bits, m.channel).size();
      generator.addSilence(0.05);
    }
    out.bytes = generator.render();
    return out;
  }();
  return r;
}

// Share of the chain recording's sentences the receiver prints at the least
// (about 95 % today, at the generator's default Eb/N0 of 30 dB).
constexpr double kChainFloorPercent = 88.0;

AisDemodulator chainOf(const benchmark::State& state, int index) {
  return state.range(index) != 0 ? AisDemodulator::kCoherent : AisDemodulator::kStandard;
}

void BM_AisChain(benchmark::State& state) {
  const auto& r = recording();
  std::size_t sentences = 0;
  for (auto _ : state) {
    AisChain chain(chainOf(state, 0));
    chain.feed(r.bytes.data(), r.bytes.size());
    sentences = chain.all().size();
    benchmark::DoNotOptimize(sentences);
  }
  const double seconds = static_cast<double>(r.bytes.size()) / kBytesPerSecond;
  state.counters["realtime_x"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["sentences"] = static_cast<double>(sentences);
  const double percent = 100.0 * static_cast<double>(sentences) / static_cast<double>(r.sentences);
  state.counters["decoded_pct"] = percent;
  failUnless(state, percent >= kChainFloorPercent,
             "printed " + std::to_string(percent) + " % of the sentences, below the floor of " +
                 std::to_string(kChainFloorPercent) + " %");
}
BENCHMARK(BM_AisChain)->ArgName("coherent")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Share of messages decoded at an Eb/N0 of state.range(0) dB: 400 bursts of
// the demo messages with random start offsets and carrier phases.
// The least share of the SNR table's messages decoded at each Eb/N0: today's
// figures (docs/performance.md) less about five points.
double snrFloorPercent(int ebn0Db, bool coherent) {
  if (coherent) {
    if (ebn0Db < 10) return 0.0;
    if (ebn0Db < 12) return 94.0;
    return 95.0;
  }
  if (ebn0Db < 18) return 0.0;
  if (ebn0Db < 20) return 45.0;
  if (ebn0Db < 22) return 75.0;
  if (ebn0Db < 26) return 83.0;
  if (ebn0Db < 30) return 87.0;
  return 90.0;
}

void BM_SnrTable(benchmark::State& state) {
  const double snr = static_cast<double>(state.range(0));
  double percent = 0.0;
  double wrong = 0.0;
  for (auto _ : state) {
    AisGenConfig config;
    config.snrDb = snr;
    config.seed = 7;
    AisSignalGenerator generator(config);
    ExpectedSentences expected;
    std::vector<std::string> sent;
    const auto demo = demoMessages();
    generator.addSilence(0.1);
    for (int i = 0; i < 400; ++i) {
      const auto& m = demo[static_cast<std::size_t>(i) % demo.size()];
      generator.addBurst(m.bits, m.channel);
      for (auto& line : expected.add(m.bits, m.channel)) sent.push_back(std::move(line));
      generator.addSilence(0.06);
    }
    const auto bytes = generator.render();
    AisChain chain(chainOf(state, 1));
    chain.feed(bytes.data(), bytes.size());
    auto decoded = aisMessageKeys(chain.all());
    const auto wanted = aisMessageKeys(sent);
    std::size_t good = 0;
    for (const auto& key : wanted) {
      const auto it = decoded.find(key);
      if (it != decoded.end()) {
        decoded.erase(it);
        ++good;
      }
    }
    percent = 100.0 * static_cast<double>(good) / static_cast<double>(wanted.size());
    wrong = static_cast<double>(decoded.size());  // decodes that match no sent message
  }
  state.counters["ebn0_db"] = snr;
  state.counters["decoded_pct"] = percent;
  state.counters["wrong"] = wrong;
  failUnless(state, wrong == 0.0, std::to_string(wrong) + " decodes match no sent message");
  const double floor = snrFloorPercent(static_cast<int>(snr), state.range(1) != 0);
  failUnless(state, percent >= floor,
             "decoded " + std::to_string(percent) + " % at " + std::to_string(static_cast<int>(snr)) +
                 " dB, below the floor of " + std::to_string(floor) + " %");
}
BENCHMARK(BM_SnrTable)
    ->ArgNames({"ebn0", "coherent"})
    ->ArgsProduct({benchmark::CreateDenseRange(10, 40, 2), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Generated noise alone through both channels: every sentence is a false
// decode. 60 s by default; AIS_NOISE_SECONDS sets the length.
void BM_NoiseFalseDecodes(benchmark::State& state) {
  const char* env = std::getenv("AIS_NOISE_SECONDS");
  const double seconds = env ? std::atof(env) : 60.0;
  std::size_t sentences = 0;
  for (auto _ : state) {
    AisChain chain(chainOf(state, 0));
    AisNoiseSource noise(4.0, 99);
    std::vector<uint8_t> buffer(102400);
    const auto total = static_cast<std::size_t>(seconds * kBytesPerSecond);
    for (std::size_t done = 0; done < total; done += buffer.size()) {
      noise.fill(buffer.data(), buffer.size());
      chain.feed(buffer.data(), buffer.size());
    }
    sentences = chain.all().size();
  }
  state.counters["noise_seconds"] = seconds;
  state.counters["sentences"] = static_cast<double>(sentences);
  failUnless(state, sentences == 0, std::to_string(sentences) + " sentences decoded from noise alone");
}
BENCHMARK(BM_NoiseFalseDecodes)->ArgName("coherent")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
