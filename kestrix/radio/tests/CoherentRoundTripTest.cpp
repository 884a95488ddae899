// Generator → recording bytes → AcarsBasebandChannel → coherent AM and MSK
// detection → correcting block decoder: what went in comes out, at every
// audio phase and carrier offset, beside a loud neighbour, for long texts,
// at low levels, and nothing comes out of noise.
#include "AcarsRecordingDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "CoherentAcarsDecoder.h"
#include "MessageFile.h"
#include "RadioTestSupport.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

const std::vector<uint32_t> kChannels = {130825000, 131125000, 131525000, 131550000};

void decodeScenario(const Scenario& scenario, AcarsRecordingDecoder& receiver) {
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
}

std::vector<MessageSpec> handMadeMessages() {
  std::vector<MessageSpec> specs(4);
  specs[0].block = AcarsBlock{'2', "N123A", static_cast<char>(kNak), "H1", '3', "M01A", "XX1234", "HELLO"};
  specs[1].block = AcarsBlock{'2', "G-EUPT", '5', "_\x7f", 'C', "", "", ""};
  specs[2].block = AcarsBlock{'E', ".......", static_cast<char>(kNak), "Q0", 'A', "", "", "TAB\tCR\rLF\n"};
  specs[3].block = AcarsBlock{'2', "D-AIMC", static_cast<char>(kNak), "10", '7', "S12B", "LH0400",
                              std::string(200, 'Z')};
  specs[3].block.etb = true;
  return specs;
}

// The expected values come from expectedFields(sent), not from the block itself, so each decoded
// field is compared with the form that function derives; freq must be the channel the block was
// sent on, and source must be 0.
void expectFields(const Message& m, const AcarsBlock& sent, uint32_t channelHz) {
  const ExpectedFields f = expectedFields(sent);
  EXPECT_EQ(m.freq, static_cast<int32_t>(channelHz));
  EXPECT_EQ(m.source, 0);
  EXPECT_EQ(m.mode, f.mode);
  EXPECT_EQ(m.addr, f.addr);
  EXPECT_EQ(m.ack, f.ack);
  EXPECT_EQ(m.label, f.label);
  EXPECT_EQ(m.blockid, f.blockid);
  EXPECT_EQ(m.msgno, f.msgno);
  EXPECT_EQ(m.flightid, f.flightid);
  EXPECT_EQ(m.text, f.text);
}

// One air condition: a test name, the audio phase in degrees and the carrier offset in hertz that
// every transmission of the scenario gets.
struct AirCase {
  const char* name;
  double audioPhaseDeg;  // negative: random for every message
  double offsetHz;
};

void PrintTo(const AirCase& c, std::ostream* os) { *os << c.name; }

class CoherentAirTest : public ::testing::TestWithParam<AirCase> {};

}  // namespace

// Four channels, two of them 25 kHz apart and one off the 10 kHz grid of the
// channelizer's table; every message on its own channel with exact fields.
TEST_P(CoherentAirTest, EveryMessageExactlyOnItsChannel) {
  ScenarioConfig config;
  config.channelsHz = kChannels;
  config.level = {SignalLevel::Kind::EbN0Db, 16.0};
  config.carrierOffsetHz = GetParam().offsetHz;
  // A negative phase is clamped to 0 and randomAudioPhase set instead, so the -1 of the random
  // case never reaches the scenario as a phase; 270 degrees becomes 1.5π radians.
  config.audioPhase = std::max(0.0, GetParam().audioPhaseDeg) * M_PI / 180.0;
  config.randomAudioPhase = GetParam().audioPhaseDeg < 0.0;
  config.gapSeconds = 0.1;
  // Seeds 31 for the scenario and 32 for the message generator make every run render the same
  // bytes.
  config.seed = 31;
  std::vector<MessageSpec> specs = handMadeMessages();
  std::mt19937_64 rng(32);
  const auto random = randomMessages(12, rng);
  // Sixteen messages: the four hand-made ones first, then the twelve random ones.
  specs.insert(specs.end(), random.begin(), random.end());
  const Scenario scenario(config, specs);

  CollectingSink sink;
  AcarsRecordingDecoder receiver(kChannels, &sink, 0, AcarsDemodulator::Coherent);
  // The receiver takes its tuning centre from kChannels; if it differed from the scenario's, every
  // carrier would land off its channel, so this is checked before feeding.
  ASSERT_EQ(receiver.centreHz(), scenario.centreHz());
  decodeScenario(scenario, receiver);

  const auto received = sink.received();
  // Results are matched to scenario.messages() by index, so this relies on messages coming out in
  // the order they were sent; channelsHz[0] is the channel the scenario put each one on.
  ASSERT_EQ(received.size(), scenario.messages().size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    expectFields(received[i].message, scenario.messages()[i].spec.block, scenario.messages()[i].channelsHz[0]);
  }
}

// The offset cases pair ±6 kHz with a phase other than 0, so an offset and a phase rotation are
// tried together.
INSTANTIATE_TEST_SUITE_P(Phases, CoherentAirTest,
                         ::testing::Values(AirCase{"Phase0", 0.0, 0.0}, AirCase{"Phase90", 90.0, 0.0},
                                           AirCase{"Phase180", 180.0, 0.0}, AirCase{"Phase270", 270.0, 0.0},
                                           AirCase{"RandomPhase", -1.0, 0.0},
                                           AirCase{"Offset6kHzBelow", 270.0, -6000.0},
                                           AirCase{"Offset6kHzAbove", 180.0, 6000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A neighbour 25 kHz away, 20 dB louder and on the air at the same moments,
// neither hides the weaker channel's messages nor leaks into its channel.
TEST(CoherentRoundTrip, LoudNeighbourTwentyFiveKilohertzAway) {
  ScenarioConfig config;
  // The loud channel at 131.575 MHz is exactly 25 kHz above the weak one at 131.550 MHz.
  config.channelsHz = {131550000, 131575000};
  config.level = {SignalLevel::Kind::EbN0Db, 14.0};
  config.audioPhase = 1.5 * M_PI;
  config.gapSeconds = 0.1;
  config.seed = 41;
  std::mt19937_64 rng(42);
  const std::vector<MessageSpec> weak = randomMessages(10, rng);
  // Both batches are drawn from one generator in turn, so the loud messages are not copies of the
  // weak ones.
  const std::vector<MessageSpec> loud = randomMessages(10, rng);
  std::vector<MessageSpec> specs;
  double start = 0.1;
  for (std::size_t i = 0; i < weak.size(); ++i) {
    MessageSpec w = weak[i], l = loud[i];
    w.channelsHz = {131550000};
    l.channelsHz = {131575000};
    w.startSeconds = start;
    // The loud message starts 3 ms later, so the two overlap in time without starting on the same
    // sample.
    l.startSeconds = start + 0.003;
    l.levelDb = 20.0;
    specs.push_back(w);
    specs.push_back(l);
    // Pairs start 0.45 s apart: 0.1, 0.55, 1.0 s and so on, up to 4.15 s for the tenth.
    start += 0.45;
  }
  const Scenario scenario(config, specs);
  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink, 0, AcarsDemodulator::Coherent);
  decodeScenario(scenario, receiver);
  std::vector<std::string> weakTexts, weakHeard;
  for (const ScheduledMessage& m : scenario.messages()) {
    // Expected keys are address plus text of the weak messages in sending order; comparing whole
    // vectors fails on a missing, extra, reordered or leaked message on the weak channel.
    if (m.channelsHz[0] == 131550000) weakTexts.push_back(expectedFields(m.spec.block).addr + m.spec.block.text);
  }
  for (const ReceivedMessage& r : sink.received()) {
    if (r.message.freq == 131550000) weakHeard.push_back(r.message.addr + r.message.text);
  }
  EXPECT_EQ(weakHeard, weakTexts);
  // A total of 20 also requires every loud message to be decoded on its own channel.
  EXPECT_EQ(sink.size(), 2 * weak.size());
}

// Texts beyond the 220 characters of the usual limit (real ones exist).
TEST(CoherentRoundTrip, TextsLongerThanTwoHundredTwentyCharacters) {
  std::string text;
  // The 29-character pattern repeats, so character 29 is 'A' again and the text is 300 characters
  // long.
  for (int i = 0; i < 300; ++i) text += "ACARS LONG TEXT 0123456789/-."[i % 29];
  // The block carries message number M12A, which is checked below, then a flight id, then the long
  // text.
  const std::string body = std::string("2.G-EUPT\x15H15\x02") + "M12ABA0117" + text;
  TransmissionParams p;
  p.startSeconds = 0.05;
  p.offsetHz = 20000.0;  // one channel at 131.550 MHz: centre 20 kHz below
  p.amplitude = SignalLevel{SignalLevel::Kind::EbN0Db, 16.0}.amplitude(5.0, 0.9);
  p.audioPhase = 0.5 * M_PI;
  const Transmission t(rawTransmission(body), p, kSampleRateHz);
  // The recording ends 0.1 s after the transmission.
  RecordingRenderer renderer({t}, static_cast<uint64_t>((t.endSeconds() + 0.1) * kSampleRateHz), 5.0, 3);
  CollectingSink sink;
  AcarsRecordingDecoder receiver({131550000}, &sink, 0, AcarsDemodulator::Coherent);
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink.received()[0].message.msgno, "M12A");
  EXPECT_EQ(sink.received()[0].message.text, text);
}

// A block whose carrier ends halfway is a failed block: counted once, and
// the decoder's status and the channel's metric tell the same number.
TEST(CoherentRoundTrip, BlockCutOffByTheCarrierIsCountedOnceAsFailed) {
  const std::string body = std::string("2.G-EUPT\x15H15\x02") + "M12ABA0117" + std::string(200, 'Q');
  TransmissionParams p;
  p.startSeconds = 0.05;
  p.offsetHz = 20000.0;  // one channel at 131.550 MHz: centre 20 kHz below
  p.amplitude = SignalLevel{SignalLevel::Kind::EbN0Db, 16.0}.amplitude(5.0, 0.9);
  const Transmission t(rawTransmission(body), p, kSampleRateHz);
  // The recording stops midway between the start at 0.05 s and the end; with an end at 0.55 s it
  // stops at 0.3 s, times the sample rate.
  const auto half = static_cast<uint64_t>((p.startSeconds + t.endSeconds()) / 2 * kSampleRateHz);
  RecordingRenderer renderer({t}, half, 5.0, 3);
  // A second recording with no transmission and 0.5 s long follows, so the cut block is followed
  // by more samples rather than by the end of input.
  RecordingRenderer quiet({}, static_cast<uint64_t>(0.5 * kSampleRateHz), 5.0, 4);
  CollectingSink sink;
  AcarsRecordingDecoder receiver({131550000}, &sink, 0, AcarsDemodulator::Coherent);
  // The cast relies on the coherent channel's decoder being a CoherentAcarsDecoder; the counter is
  // attached before any feed, so every failure can reach it.
  auto& decoder = *static_cast<CoherentAcarsDecoder*>(receiver.channels()[0]->decoder());
  MetricCounter metric;
  decoder.setCrcFailureCounter(&metric);
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
  while (const std::size_t n = quiet.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
  EXPECT_EQ(sink.size(), 0u);
  EXPECT_GE(decoder.failedBlockChecks(), 1u);
  // Requiring equality and not just at least one means a failure counted by only one of the two
  // counters is caught.
  EXPECT_EQ(metric.value(), decoder.failedBlockChecks());
}

// Near the ideal receiver's limit most messages need corrections; every
// message that comes out is one that was sent, and the corrections are
// counted.
TEST(CoherentRoundTrip, WeakSignalsAreRepairedAndNothingWrongComesOut) {
  ScenarioConfig config;
  config.channelsHz = {131550000};
  // At 6.5 dB Eb/N0 many blocks arrive with bit errors.
  config.level = {SignalLevel::Kind::EbN0Db, 6.5};
  config.randomAudioPhase = true;
  config.gapSeconds = 0.1;
  config.seed = 51;
  std::mt19937_64 rng(52);
  const Scenario scenario(config, randomMessages(40, rng));
  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink, 0, AcarsDemodulator::Coherent);
  decodeScenario(scenario, receiver);
  std::vector<std::string> sent;
  // Keys are text and msgno joined by '|'; each match is erased, so a message delivered twice
  // cannot match twice.
  for (const ScheduledMessage& m : scenario.messages()) sent.push_back(m.spec.block.text + "|" + m.spec.block.msgno);
  std::size_t good = 0;
  for (const ReceivedMessage& r : sink.received()) {
    const auto it = std::find(sent.begin(), sent.end(), r.message.text + "|" + r.message.msgno);
    EXPECT_NE(it, sent.end()) << "never sent: " << escape(r.message.text);
    if (it != sent.end()) {
      sent.erase(it);
      ++good;
    }
  }
  // The ideal receiver without correction would get about 55 % of these.
  EXPECT_GE(good, 32u);
  const auto& decoder = *static_cast<CoherentAcarsDecoder*>(receiver.channels()[0]->decoder());
  // messageCount must equal what the sink got, so every message the decoder counts is delivered.
  EXPECT_EQ(decoder.messageCount(), sink.size());
  EXPECT_GT(decoder.correctedBitCount(), 0u);
}

// Hostile recordings: nothing may come out of them, and a clean transmission
// right after must still be decoded on every channel.
TEST(CoherentRoundTrip, HostileInputGivesNothingAndTheChainRecovers) {
  using Source = uint8_t (*)(std::mt19937&);
  // Four byte sources: mid-scale 128, all zeros, random full-scale 0 or 255, and uniform random
  // bytes.
  const Source sources[] = {[](std::mt19937&) { return uint8_t{128}; }, [](std::mt19937&) { return uint8_t{0}; },
                            [](std::mt19937& r) { return static_cast<uint8_t>(r() & 1 ? 255 : 0); },
                            [](std::mt19937& r) { return static_cast<uint8_t>(r()); }};
  for (Source source : sources) {
    CollectingSink sink;
    // A fresh receiver for each source, so no state carries over from one source to the next.
    AcarsRecordingDecoder receiver(kChannels, &sink, 0, AcarsDemodulator::Coherent);
    std::mt19937 rng(5);
    // Twenty chunks of 140000 sample pairs feed 2.8 million samples of the source.
    std::vector<uint8_t> chunk(2 * 140000);
    for (int tenth = 0; tenth < 20; ++tenth) {
      for (uint8_t& b : chunk) b = source(rng);
      receiver.feed(chunk.data(), chunk.size());
    }
    EXPECT_EQ(sink.size(), 0u);
    ScenarioConfig config;
    config.channelsHz = kChannels;
    // The recovery message is sent on all four channels at once, so the sink must gain exactly one
    // message per channel.
    config.level = {SignalLevel::Kind::EbN0Db, 20.0};
    std::vector<MessageSpec> specs = handMadeMessages();
    specs.resize(1);
    specs[0].channelsHz = kChannels;
    decodeScenario(Scenario(config, specs), receiver);
    EXPECT_EQ(sink.size(), kChannels.size());
  }
}

TEST(CoherentRoundTrip, OddSizedFeedsGiveTheSameMessages) {
  ScenarioConfig config;
  config.channelsHz = {131550000};
  // Only 12 dB, below the 16 dB of the air test.
  config.level = {SignalLevel::Kind::EbN0Db, 12.0};
  const Scenario scenario(config, handMadeMessages());
  std::vector<uint8_t> all;
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 70000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(2 * n));
  }
  CollectingSink whole, pieces;
  AcarsRecordingDecoder a(config.channelsHz, &whole, 0, AcarsDemodulator::Coherent);
  AcarsRecordingDecoder b(config.channelsHz, &pieces, 0, AcarsDemodulator::Coherent);
  a.feed(all.data(), all.size());
  std::mt19937 rng(9);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + rng() % 300001);
    b.feed(all.data() + at, n);
    at += n;
  }
  ASSERT_EQ(whole.size(), 4u);
  ASSERT_EQ(pieces.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(whole.received()[i].message.text, pieces.received()[i].message.text);
  // Equal bit counts show the demodulated streams agree too, not just the delivered texts.
  EXPECT_EQ(a.bitCount(0), b.bitCount(0));
}

// Values no channelizer makes (not a number, infinite) pass through without
// spoiling the averages: the next transmission is decoded.
TEST(CoherentRoundTrip, InvalidSamplesDoNotStopTheDecoder) {
  // Keep records the channel's baseband output, so the same samples can be replayed into a
  // separate decoder after the invalid ones.
  struct Keep : SdrDecoder {
    std::vector<float> iq;
    void consume(const float* s, unsigned n) override { iq.insert(iq.end(), s, s + n); }
  };
  ScenarioConfig config;
  config.channelsHz = {131550000};
  config.level = {SignalLevel::Kind::EbN0Db, 20.0};
  std::vector<MessageSpec> specs = handMadeMessages();
  specs.resize(1);
  const Scenario scenario(config, specs);
  auto keep = std::make_unique<Keep>();
  Keep* baseband = keep.get();
  auto channel = makeAcarsChannel(AcarsDemodulator::Coherent, 131550000, std::move(keep));
  // The channel is tuned to the scenario's centre at 1.4 MHz, the rate the converted samples are
  // fed at.
  channel->tune(scenario.centreHz(), 1400000);
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> bytes(102400);
  std::vector<float> samples(102400);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) {
    AcarsRecordingDecoder::convert(bytes.data(), samples.data(), 2 * n);
    channel->processSamples(samples.data(), 2 * n);
  }
  CollectingSink sink;
  CoherentAcarsDecoder decoder(&sink);
  // 2048 NaN values with one +∞ and one −∞ go in first; the decoder must still find the
  // transmission recorded afterwards.
  std::vector<float> bad(2048, std::nanf(""));
  bad[7] = INFINITY;
  bad[100] = -INFINITY;
  decoder.consume(bad.data(), static_cast<unsigned>(bad.size()));
  decoder.consume(baseband->iq.data(), static_cast<unsigned>(baseband->iq.size()));
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink.received()[0].message.text, "HELLO");
}
