// Generator → recording bytes → the channel and decoder of each ACARS receive
// path (standard: AcarsChannel → MSK demodulator → block decoder; coherent:
// AcarsBasebandChannel → coherent AM and MSK detection → correcting block
// decoder): the fields that come out are exactly the fields that went in, on
// every channel, at carrier offsets and audio phases, after hostile input and
// however the recording is cut into feeds. The coherent path's own cases
// follow: a loud neighbour, a carrier lost mid-block, weak signals repaired,
// invalid samples.
#include "AcarsRecordingDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "CoherentAcarsDecoder.h"
#include "MessageFile.h"
#include "RadioTestSupport.h"
#include "Scenario.h"

using namespace acarsgen;

namespace {

// One receive path with four channels it keeps apart and a level at which it
// decodes every message.
struct Chain {
  const char* name;
  AcarsDemodulator demodulator;
  std::vector<uint32_t> channelsHz;
  double ebn0Db;
};

// The integrate-and-dump filter lets a block through to a channel 25 kHz
// away, so the standard path's channels are further apart; the coherent
// path's include two 25 kHz apart and one off the channelizer's 10 kHz grid.
const Chain kStandard{"Standard", AcarsDemodulator::Standard, {130825000, 131125000, 131550000, 131725000}, 30.0};
const Chain kCoherent{"Coherent", AcarsDemodulator::Coherent, {130825000, 131125000, 131525000, 131550000}, 16.0};

void PrintTo(const Chain* c, std::ostream* os) { *os << c->name; }

void decodeRenderer(RecordingRenderer& renderer, AcarsRecordingDecoder& receiver) {
  std::vector<uint8_t> bytes(2 * 70000);
  while (const std::size_t n = renderer.render(bytes.data(), bytes.size() / 2)) receiver.feed(bytes.data(), 2 * n);
}

void decodeScenario(const Scenario& scenario, AcarsRecordingDecoder& receiver) {
  RecordingRenderer renderer = scenario.renderer();
  decodeRenderer(renderer, receiver);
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

// One transmission at 131.550 MHz, the only channel (the plan's centre is
// 20 kHz below), `body` being its block characters from mode to text.
Transmission singleTransmission(const std::string& body, double audioPhase, double ebn0Db) {
  TransmissionParams p;
  p.startSeconds = 0.05;
  p.offsetHz = 20000.0;
  p.amplitude = SignalLevel{SignalLevel::Kind::EbN0Db, ebn0Db}.amplitude(5.0, 0.9);
  p.audioPhase = audioPhase;
  return Transmission(rawTransmission(body), p, kSampleRateHz);
}

std::string chainName(const ::testing::TestParamInfo<const Chain*>& info) { return info.param->name; }

const auto kBothChains = ::testing::Values(&kStandard, &kCoherent);

// --- Every message on its own channel: carrier offsets and audio phases -----

struct AirCase {
  const char* name;
  const Chain* chain;
  double offsetHz;
  double audioPhaseDeg;  // negative: random for every message
};

void PrintTo(const AirCase& c, std::ostream* os) { *os << c.chain->name << c.name; }

class AcarsAirTest : public ::testing::TestWithParam<AirCase> {};

}  // namespace

// Hand-made messages with every field's corner and random ones, each on the
// next channel in turn: exact fields on the channel it was sent on, stamped
// with the time it was decoded.
TEST_P(AcarsAirTest, EveryMessageExactlyOnItsChannel) {
  const AirCase& c = GetParam();
  ScenarioConfig config;
  config.channelsHz = c.chain->channelsHz;
  config.level = {SignalLevel::Kind::EbN0Db, c.chain->ebn0Db};
  config.carrierOffsetHz = c.offsetHz;
  config.audioPhase = std::max(0.0, c.audioPhaseDeg) * M_PI / 180.0;
  config.randomAudioPhase = c.audioPhaseDeg < 0.0;
  config.gapSeconds = 0.1;
  config.seed = 31;
  std::vector<MessageSpec> specs = handMadeMessages();
  std::mt19937_64 rng(32);
  const auto random = randomMessages(12, rng);
  specs.insert(specs.end(), random.begin(), random.end());
  const Scenario scenario(config, specs);

  CollectingSink sink;
  AcarsRecordingDecoder receiver(c.chain->channelsHz, &sink, 0, c.chain->demodulator);
  ASSERT_EQ(receiver.centreHz(), scenario.centreHz());
  const auto before = std::chrono::system_clock::now();
  decodeScenario(scenario, receiver);
  const auto after = std::chrono::system_clock::now();

  const auto seconds = [](auto t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  const auto received = sink.received();
  ASSERT_EQ(received.size(), scenario.messages().size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const ScheduledMessage& sent = scenario.messages()[i];
    expectFields(received[i].message, sent.spec.block, sent.channelsHz[0]);
    EXPECT_GE(received[i].time, seconds(before));
    EXPECT_LE(received[i].time, seconds(after));
  }
}

// The standard path detects the envelope, so the audio phase does not reach
// it; the coherent path is tried at every phase and further off frequency.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcarsAirTest,
    ::testing::Values(AirCase{"OnFrequency", &kStandard, 0.0, 0.0},
                      AirCase{"Offset2500HzAbove", &kStandard, 2500.0, 0.0},
                      AirCase{"Offset2500HzBelow", &kStandard, -2500.0, 0.0},
                      AirCase{"Phase0", &kCoherent, 0.0, 0.0}, AirCase{"Phase90", &kCoherent, 0.0, 90.0},
                      AirCase{"Phase180", &kCoherent, 0.0, 180.0}, AirCase{"Phase270", &kCoherent, 0.0, 270.0},
                      AirCase{"RandomPhase", &kCoherent, 0.0, -1.0},
                      AirCase{"Offset6kHzBelow", &kCoherent, -6000.0, 270.0},
                      AirCase{"Offset6kHzAbove", &kCoherent, 6000.0, 180.0}),
    [](const auto& info) { return std::string(info.param.chain->name) + "_" + info.param.name; });

namespace {

class AcarsRoundTrip : public ::testing::TestWithParam<const Chain*> {};

}  // namespace

TEST_P(AcarsRoundTrip, SameMessageOnTwoChannelsAtOnceIsDecodedOnBoth) {
  const Chain& chain = *GetParam();
  ScenarioConfig config;
  config.channelsHz = {131525000, 131725000};
  config.level = {SignalLevel::Kind::EbN0Db, chain.ebn0Db};
  std::vector<MessageSpec> specs = handMadeMessages();
  for (MessageSpec& s : specs) s.channelsHz = config.channelsHz;
  const Scenario scenario(config, specs);
  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink, 0, chain.demodulator);
  decodeScenario(scenario, receiver);
  const auto received = sink.received();
  ASSERT_EQ(received.size(), 2 * specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Both copies end at the same sample; the lower channel is processed first.
    expectFields(received[2 * i].message, scenario.messages()[i].spec.block, 131525000);
    expectFields(received[2 * i + 1].message, scenario.messages()[i].spec.block, 131725000);
  }
}

TEST_P(AcarsRoundTrip, OddSizedFeedsGiveTheSameMessages) {
  const Chain& chain = *GetParam();
  ScenarioConfig config;
  config.channelsHz = {131550000};
  config.level = {SignalLevel::Kind::EbN0Db, chain.ebn0Db};
  const Scenario scenario(config, handMadeMessages());
  std::vector<uint8_t> all;
  RecordingRenderer renderer = scenario.renderer();
  std::vector<uint8_t> chunk(2 * 70000);
  while (const std::size_t n = renderer.render(chunk.data(), chunk.size() / 2)) {
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(2 * n));
  }
  CollectingSink whole, pieces;
  AcarsRecordingDecoder a(config.channelsHz, &whole, 0, chain.demodulator);
  AcarsRecordingDecoder b(config.channelsHz, &pieces, 0, chain.demodulator);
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
  EXPECT_EQ(a.bitCount(0), b.bitCount(0));
}

INSTANTIATE_TEST_SUITE_P(Chains, AcarsRoundTrip, kBothChains, chainName);

// --- Hostile recordings ------------------------------------------------------

namespace {

struct HostileCase {
  const char* name;
  uint8_t (*byte)(std::mt19937&);
};

const HostileCase kHostileInputs[] = {
    {"ExactZeros", [](std::mt19937&) { return uint8_t{128}; }},
    {"AllBytesZero", [](std::mt19937&) { return uint8_t{0}; }},
    {"FullScaleClipping", [](std::mt19937& r) { return static_cast<uint8_t>(r() & 1 ? 255 : 0); }},
    {"UniformNoise", [](std::mt19937& r) { return static_cast<uint8_t>(r()); }},
    {"GaussianNoise",
     [](std::mt19937& r) {
       std::normal_distribution<float> n(128.0f, 5.0f);
       return static_cast<uint8_t>(std::clamp(std::lround(n(r)), 0L, 255L));
     }},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputTest : public ::testing::TestWithParam<std::tuple<const Chain*, HostileCase>> {};

}  // namespace

// Two seconds of a hostile recording: nothing may come out of it, and a clean
// transmission right after must still be decoded on every channel.
TEST_P(HostileInputTest, NoMessageAndChainStillWorks) {
  const auto& [chain, input] = GetParam();
  CollectingSink sink;
  AcarsRecordingDecoder receiver(chain->channelsHz, &sink, 0, chain->demodulator);
  std::mt19937 rng(5);
  std::vector<uint8_t> chunk(2 * 140000);
  for (int tenth = 0; tenth < 20; ++tenth) {
    for (uint8_t& b : chunk) b = input.byte(rng);
    receiver.feed(chunk.data(), chunk.size());
  }
  EXPECT_EQ(sink.size(), 0u);

  ScenarioConfig config;
  config.channelsHz = chain->channelsHz;
  config.level = {SignalLevel::Kind::EbN0Db, chain->ebn0Db};
  std::vector<MessageSpec> specs = handMadeMessages();
  specs.resize(1);
  specs[0].channelsHz = chain->channelsHz;
  decodeScenario(Scenario(config, specs), receiver);
  EXPECT_EQ(sink.size(), chain->channelsHz.size());
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest,
                         ::testing::Combine(kBothChains, ::testing::ValuesIn(kHostileInputs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
                         });

// --- Each path's own cases --------------------------------------------------

namespace {

// A text of `length` characters; 300 is beyond the 220 of the usual limit
// (real ones exist).
std::string longText(std::size_t length = 300) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += "ACARS LONG TEXT 0123456789/-."[i % 29];
  return text;
}

// One block with message number M12A and that text.
std::vector<ReceivedMessage> decodeBlockWithText(const std::string& text, AcarsDemodulator demodulator,
                                                 double ebn0Db) {
  const Transmission t =
      singleTransmission(std::string("2.G-EUPT\x15H15\x02") + "M12ABA0117" + text, 0.5 * M_PI, ebn0Db);
  RecordingRenderer renderer({t}, static_cast<uint64_t>((t.endSeconds() + 0.1) * kSampleRateHz), 5.0, 3);
  CollectingSink sink;
  AcarsRecordingDecoder receiver({131550000}, &sink, 0, demodulator);
  decodeRenderer(renderer, receiver);
  return sink.received();
}

}  // namespace

TEST(CoherentRoundTrip, TextsLongerThanTwoHundredTwentyCharacters) {
  const auto received = decodeBlockWithText(longText(), AcarsDemodulator::Coherent, 16.0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message.msgno, "M12A");
  EXPECT_EQ(received[0].message.text, longText());
}

// The standard path keeps up to 244 block characters (text 220): a longer
// block is dropped whole, never delivered cut short.
TEST(StandardRoundTrip, BlockLongerThanItsBufferIsDroppedNotCut) {
  const auto fits = decodeBlockWithText(longText(220), AcarsDemodulator::Standard, 30.0);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].message.text, longText(220));
  EXPECT_TRUE(decodeBlockWithText(longText(), AcarsDemodulator::Standard, 30.0).empty());
}

// A neighbour 25 kHz away, 20 dB louder and on the air at the same moments,
// neither hides the weaker channel's messages nor leaks into its channel.
TEST(CoherentRoundTrip, LoudNeighbourTwentyFiveKilohertzAway) {
  ScenarioConfig config;
  config.channelsHz = {131550000, 131575000};
  config.level = {SignalLevel::Kind::EbN0Db, 14.0};
  config.audioPhase = 1.5 * M_PI;
  config.gapSeconds = 0.1;
  config.seed = 41;
  std::mt19937_64 rng(42);
  const std::vector<MessageSpec> weak = randomMessages(10, rng);
  const std::vector<MessageSpec> loud = randomMessages(10, rng);
  std::vector<MessageSpec> specs;
  double start = 0.1;
  for (std::size_t i = 0; i < weak.size(); ++i) {
    MessageSpec w = weak[i], l = loud[i];
    w.channelsHz = {131550000};
    l.channelsHz = {131575000};
    w.startSeconds = start;
    l.startSeconds = start + 0.003;
    l.levelDb = 20.0;
    specs.push_back(w);
    specs.push_back(l);
    start += 0.45;
  }
  const Scenario scenario(config, specs);
  CollectingSink sink;
  AcarsRecordingDecoder receiver(config.channelsHz, &sink, 0, AcarsDemodulator::Coherent);
  decodeScenario(scenario, receiver);
  std::vector<std::string> weakTexts, weakHeard;
  for (const ScheduledMessage& m : scenario.messages()) {
    if (m.channelsHz[0] == 131550000) weakTexts.push_back(expectedFields(m.spec.block).addr + m.spec.block.text);
  }
  for (const ReceivedMessage& r : sink.received()) {
    if (r.message.freq == 131550000) weakHeard.push_back(r.message.addr + r.message.text);
  }
  EXPECT_EQ(weakHeard, weakTexts);
  EXPECT_EQ(sink.size(), 2 * weak.size());
}

// A block whose carrier ends halfway is a failed block: counted once, and
// the decoder's status and the channel's metric tell the same number.
TEST(CoherentRoundTrip, BlockCutOffByTheCarrierIsCountedOnceAsFailed) {
  const Transmission t =
      singleTransmission(std::string("2.G-EUPT\x15H15\x02") + "M12ABA0117" + std::string(200, 'Q'), 0.0, 16.0);
  const auto half = static_cast<uint64_t>((0.05 + t.endSeconds()) / 2 * kSampleRateHz);
  RecordingRenderer renderer({t}, half, 5.0, 3);
  RecordingRenderer quiet({}, static_cast<uint64_t>(0.5 * kSampleRateHz), 5.0, 4);
  CollectingSink sink;
  AcarsRecordingDecoder receiver({131550000}, &sink, 0, AcarsDemodulator::Coherent);
  auto& decoder = *static_cast<CoherentAcarsDecoder*>(receiver.channels()[0]->decoder());
  MetricCounter metric;
  decoder.setCrcFailureCounter(&metric);
  decodeRenderer(renderer, receiver);
  decodeRenderer(quiet, receiver);
  EXPECT_EQ(sink.size(), 0u);
  EXPECT_GE(decoder.failedBlockChecks(), 1u);
  EXPECT_EQ(metric.value(), decoder.failedBlockChecks());
}

// Near the ideal receiver's limit most messages need corrections; every
// message that comes out is one that was sent, and the corrections are
// counted.
TEST(CoherentRoundTrip, WeakSignalsAreRepairedAndNothingWrongComesOut) {
  ScenarioConfig config;
  config.channelsHz = {131550000};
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
  EXPECT_EQ(decoder.messageCount(), sink.size());
  EXPECT_GT(decoder.correctedBitCount(), 0u);
}

// Values no channelizer makes (not a number, infinite) pass through without
// spoiling the averages: the next transmission is decoded.
TEST(CoherentRoundTrip, InvalidSamplesDoNotStopTheDecoder) {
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
  std::vector<float> bad(2048, std::nanf(""));
  bad[7] = INFINITY;
  bad[100] = -INFINITY;
  decoder.consume(bad.data(), static_cast<unsigned>(bad.size()));
  decoder.consume(baseband->iq.data(), static_cast<unsigned>(baseband->iq.size()));
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink.received()[0].message.text, "HELLO");
}
