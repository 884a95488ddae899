// The whole ACARS radio chain on a generated recording: byte → float
// conversion, then per channel either the standard path (AcarsChannel: mix,
// integrate and dump, envelope; MskDemodulator; block decoder) or the
// coherent one (AcarsBasebandChannel: mix, integrate and dump, half-band
// filter; coherent AM and MSK detection; block decoder with bit-error
// correction). realtime_x is seconds of signal processed per CPU second; a
// live receiver needs it well above 1 for all its channels together, as every
// channel of a USB buffer is processed in turn.
#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "AcarsRecordingDecoder.h"
#include "MessageFile.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

// Decoded share of this recording below which a chain counts as broken. The
// standard chain misses one of its 29 messages (96.6 %: a transmission whose
// loops do not lock within the pre-key); the coherent chain decodes all. The
// floors leave room for one more miss, so only a broken decoder fails them.
constexpr double kStandardFloorPercent = 92.0;
constexpr double kCoherentFloorPercent = 96.0;

const std::vector<uint32_t> kEightChannels = {130825000, 131125000, 131250000, 131400000,
                                              131475000, 131550000, 131725000, 131850000};

class CountingSink : public MessageSink {
 public:
  void processMessage(uint32_t, const Message&) override { ++count; }
  uint64_t count = 0;
};

struct Recording {
  std::vector<uint32_t> channels;
  uint32_t centreHz = 0;
  std::vector<uint8_t> bytes;
  double seconds = 0.0;
  std::size_t sent = 0;
};

// 10 s of traffic on every channel at a comfortable level, made once per
// channel count.
const Recording& recording(std::size_t channelCount) {
  static std::map<std::size_t, Recording> cache;
  auto it = cache.find(channelCount);
  if (it != cache.end()) return it->second;
  Recording r;
  r.channels = channelCount == 1 ? std::vector<uint32_t>{131550000}
                                 : std::vector<uint32_t>(kEightChannels.begin(), kEightChannels.begin() +
                                                                                     static_cast<long>(channelCount));
  ScenarioConfig config;
  config.channelsHz = r.channels;
  config.level = {SignalLevel::Kind::EbN0Db, 25.0};
  config.gapSeconds = 0.1;
  config.minDurationSeconds = 10.0;
  config.seed = 3;
  std::mt19937_64 rng(3);
  std::vector<MessageSpec> specs = randomMessages(200, rng);
  // Keep only what fits into the 10 s.
  const Scenario probe(config, specs);
  std::size_t fit = 0;
  while (fit < probe.messages().size() && probe.messages()[fit].endSeconds < 9.7) ++fit;
  specs.resize(fit);
  const Scenario scenario(config, specs);
  r.centreHz = scenario.centreHz();
  r.sent = specs.size();
  r.seconds = scenario.durationSeconds();
  r.bytes.resize(2 * scenario.totalSamples());
  RecordingRenderer renderer = scenario.renderer();
  for (std::size_t at = 0; const std::size_t n = renderer.render(r.bytes.data() + at, 70000);) at += 2 * n;
  return cache.emplace(channelCount, std::move(r)).first->second;
}

void BM_AcarsChain(benchmark::State& state) {
  const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
  const auto demodulator = static_cast<AcarsDemodulator>(state.range(1));
  const double floorPercent =
      demodulator == AcarsDemodulator::Standard ? kStandardFloorPercent : kCoherentFloorPercent;
  state.SetLabel(acarsDemodulatorName(demodulator));
  uint64_t messages = 0;
  for (auto _ : state) {
    CountingSink sink;
    AcarsRecordingDecoder receiver(r.channels, &sink, r.centreHz, demodulator);
    receiver.feed(r.bytes.data(), r.bytes.size());
    messages += sink.count;
    benchmark::DoNotOptimize(sink.count);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["realtime_x"] = benchmark::Counter(r.seconds * iterations, benchmark::Counter::kIsRate);
  const double decodedPercent = 100.0 * static_cast<double>(messages) / (iterations * static_cast<double>(r.sent));
  state.counters["decoded_pct"] = decodedPercent;
  state.SetBytesProcessed(static_cast<int64_t>(r.bytes.size() * state.iterations()));
  // A fast chain that has stopped decoding is a failure, not a good time.
  if (decodedPercent < floorPercent) {
    state.SkipWithError(("decoded " + std::to_string(decodedPercent) + " % of the messages, below the floor of " +
                         std::to_string(floorPercent) + " %")
                            .c_str());
  }
}

}  // namespace

// Arguments: channels, chain (0 standard, 1 coherent).
BENCHMARK(BM_AcarsChain)
    ->ArgNames({"channels", "coherent"})
    ->Args({1, static_cast<int>(AcarsDemodulator::Standard)})
    ->Args({8, static_cast<int>(AcarsDemodulator::Standard)})
    ->Args({1, static_cast<int>(AcarsDemodulator::Coherent)})
    ->Args({8, static_cast<int>(AcarsDemodulator::Coherent)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
