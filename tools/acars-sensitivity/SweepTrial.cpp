/*
 * Builds one sweep trial: the receiver's channel list and centre, the keys of the messages sent on
 * the measured channel and on its neighbour, the bits each sent message must get through, and a
 * stream of interleaved I/Q bytes. generatorTrial makes all of it in-process from a Scenario and
 * wraps the renderer in a RendererStream. synthesizerTrial runs an outside program through the
 * shell, reads back the expected-message lists it writes, and streams its files through
 * FileStream, which adds the neighbour recording onto the measured one. Keys from both paths use
 * the tuple order of keyOf(Message), so decoded messages can be matched field by field.
 */
#include "SweepTrial.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "ChannelPlan.h"
#include "ExpectedMessages.h"
#include "MessageFile.h"
#include "Scenario.h"

namespace sweep {

namespace {

using namespace acarsgen;

// Used only on the synthesizer path, for its command lines and for the neighbour's amplitude:
// noise sigma in ADC units and modulation depth.
constexpr double kNoiseSigma = 5.0;
constexpr double kDepth = 0.9;

MessageKey keyOf(const ExpectedFields& f, uint32_t hz) {
  return {static_cast<int32_t>(hz), f.mode, f.addr, f.ack, f.label, f.blockid, f.msgno, f.flightid, f.text};
}

// Counts 8 bits per character, and elements 6 to 8 are message number, flight id and text. For
// M01A, XX1234 and HELLO the text part is 15, giving 8 · (12 + 16 + 3) = 248 bits. With all three
// empty it is 8 · 15 = 120.
std::size_t checkedBitsOf(const MessageKey& k) {
  const std::size_t textPart = std::get<6>(k).size() + std::get<7>(k).size() + std::get<8>(k).size();
  // mode … block id (12), STX and text part when there is one, terminator, check sequence
  return 8 * (12 + (textPart > 0 ? 1 + textPart : 0) + 3);
}

class RendererStream : public RecordingStream {
 public:
  explicit RendererStream(RecordingRenderer renderer) : renderer_(std::move(renderer)) {}
  // The renderer counts I/Q samples and the stream counts bytes, two per sample, so an odd max
  // leaves its last byte unused.
  std::size_t read(uint8_t* out, std::size_t max) override { return 2 * renderer_.render(out, max / 2); }

 private:
  RecordingRenderer renderer_;
};

// One recording file, or two added sample by sample (each byte v is v − 128).
class FileStream : public RecordingStream {
 public:
  FileStream(const std::string& path, const std::string& addedPath) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot read " + path);
    if (!addedPath.empty()) {
      added_.open(addedPath, std::ios::binary);
      if (!added_) throw std::runtime_error("cannot read " + addedPath);
    }
  }
  // The stream ends with the main file, since only the count read from it is returned. A shorter
  // added file simply stops contributing.
  std::size_t read(uint8_t* out, std::size_t max) override {
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(max));
    const auto n = static_cast<std::size_t>(in_.gcount());
    if (added_.is_open() && n > 0) {
      extra_.resize(n);
      added_.read(reinterpret_cast<char*>(extra_.data()), static_cast<std::streamsize>(n));
      const auto m = static_cast<std::size_t>(added_.gcount());
      for (std::size_t i = 0; i < m; ++i) {
        // Both bytes carry the 128 offset, so it is taken off once. For example, 200 and 100 give
        // 172, while 250 and 250 give 372 and clip to 255.
        const int v = static_cast<int>(out[i]) + static_cast<int>(extra_[i]) - 128;
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
    return n;
  }

 private:
  std::ifstream in_;
  std::ifstream added_;
  std::vector<uint8_t> extra_;
};

// Four decimals of megahertz: 131550000 becomes 131.5500.
std::string mhz(uint32_t hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", hz / 1e6);
  return buf;
}

// Any non-zero status from the shell throws, with the whole command in the message.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::vector<MessageKey> readExpected(const std::string& path) {
  std::vector<MessageKey> keys;
  for (const ExpectedMessage& e : readExpectedMessages(path)) {
    keys.emplace_back(static_cast<int32_t>(e.freqHz), e.mode, e.addr, e.ack, e.label, e.blockid, e.msgno, e.flightid,
                      e.shownText());
  }
  return keys;
}

}  // namespace

MessageKey keyOf(const Message& m) {
  return {m.freq, m.mode, m.addr, m.ack, m.label, m.blockid, m.msgno, m.flightid, m.text};
}

// The generator's own noise and depth defaults apply here. The level is an Eb/N0, and the audio
// phase is converted to radians, or drawn per transmission when no degrees were given.
Trial generatorTrial(const TrialSettings& s) {
  ScenarioConfig config;
  config.channelsHz = {kMeasuredHz};
  if (s.adjacentDb) config.channelsHz.push_back(kNeighbourHz);
  config.level = {SignalLevel::Kind::EbN0Db, s.ebn0Db};
  config.carrierOffsetHz = s.offsetHz;
  config.gapSeconds = s.gapSeconds;
  config.seed = s.seed;
  config.audioPhase = s.audioPhaseDeg.value_or(0.0) * M_PI / 180.0;
  config.randomAudioPhase = !s.audioPhaseDeg;
  // The trial's seed also drives the message draw, so the same seed gives the same messages at
  // every Eb/N0 step.
  std::mt19937_64 rng(s.seed);
  std::vector<MessageSpec> specs = randomMessages(s.messages, rng);
  for (MessageSpec& m : specs) m.channelsHz = {kMeasuredHz};
  // A first Scenario of the measured messages alone fixes their start times. Each one is then
  // pinned and paired with a message from a second draw, placed on the neighbour at the same start
  // and at adjacentDb.
  if (s.adjacentDb) {
    // The neighbour sends a strong block at the very moment each measured one starts.
    const Scenario probe(config, specs);
    std::vector<MessageSpec> both;
    const std::vector<MessageSpec> strong = randomMessages(s.messages, rng);
    for (std::size_t i = 0; i < specs.size(); ++i) {
      MessageSpec weak = specs[i];
      weak.startSeconds = probe.messages()[i].startSeconds;
      MessageSpec loud = strong[i];
      loud.channelsHz = {kNeighbourHz};
      loud.startSeconds = weak.startSeconds;
      loud.levelDb = *s.adjacentDb;
      both.push_back(weak);
      both.push_back(loud);
    }
    specs = both;
  }
  const Scenario scenario(config, specs);
  Trial t;
  t.channelsHz = config.channelsHz;
  t.centreHz = scenario.centreHz();
  t.measuredHz = kMeasuredHz;
  for (const ScheduledMessage& m : scenario.messages()) {
    // Keys use the first channel each message was scheduled on. Checked bits are eight per byte of
    // the encoded block plus the two check-sequence bytes.
    const MessageKey key = keyOf(expectedFields(m.spec.block), m.channelsHz[0]);
    if (m.channelsHz[0] == kMeasuredHz) {
      t.sent.push_back(key);
      t.checkedBits.push_back(8 * (encodeBlock(m.spec.block).size() + 2));
    } else {
      t.neighbour.push_back(key);
    }
  }
  t.stream = std::make_unique<RendererStream>(scenario.renderer());
  return t;
}

// The centre comes from computeCentreFrequency for the receiver's channel list and is passed to
// both synthesizer runs with --centre.
Trial synthesizerTrial(const TrialSettings& s, const SynthesizerSetup& setup) {
  Trial t;
  t.channelsHz = {kMeasuredHz};
  if (s.adjacentDb) t.channelsHz.push_back(kNeighbourHz);
  t.centreHz = computeCentreFrequency(t.channelsHz, std::cerr);
  t.measuredHz = kMeasuredHz;
  const std::string weak = setup.workDir + "/measured.cu8";
  std::ostringstream phase;
  // Without a fixed phase, the synthesizer is asked for a random one.
  if (s.audioPhaseDeg) phase << *s.audioPhaseDeg;
  else phase << "random";
  std::ostringstream command;
  command << setup.program << " --freq " << mhz(kMeasuredHz) << " --centre " << t.centreHz << " --input "
          << setup.messages << " --ebn0 " << s.ebn0Db << " --noise " << kNoiseSigma << " --depth " << kDepth
          << " --audio-phase " << phase.str() << " --freq-error " << s.offsetHz << " --gap " << s.gapSeconds
          << " --seed " << s.seed << " --output " << weak << " 2>" << setup.workDir << "/measured.log";
  run(command.str());
  t.sent = readExpected(setup.workDir + "/measured.expected.tsv");
  for (const MessageKey& k : t.sent) t.checkedBits.push_back(checkedBitsOf(k));

  std::string strong;
  if (s.adjacentDb) {
    // The neighbour alone, without noise (the measured recording has it), busy
    // all the time, on top of the measured recording.
    strong = setup.workDir + "/neighbour.cu8";
    // The measured recording's length follows from its size: two bytes per sample at 1,400,000
    // samples per second.
    std::ifstream measured(weak, std::ios::binary | std::ios::ate);
    const double seconds = static_cast<double>(measured.tellg()) / 2.0 / 1400000.0;
    // The amplitude that gives the measured Eb/N0 under noise sigma 5 and depth 0.9, raised by
    // adjacentDb. At 10 dB, sqrt(10 · 4 · 25 · 2400 / 1400000) / 0.9 ≈ 1.45, and 20 dB more makes
    // it about 14.5.
    const double amplitude =
        std::sqrt(std::pow(10.0, s.ebn0Db / 10.0) * 4.0 * kNoiseSigma * kNoiseSigma * 2400.0 / 1400000.0) / kDepth *
        std::pow(10.0, *s.adjacentDb / 20.0);
    std::ostringstream loud;
    // The message count grows with the recording's length, and the shifted seed makes the
    // neighbour's draws differ from the measured run's.
    loud << setup.program << " --freq " << mhz(kNeighbourHz) << " --centre " << t.centreHz << " --random "
         << static_cast<int>(seconds * 8) + 10 << " --gap 0.02 --lead 0 --duration " << seconds
         << " --noise 0 --amp " << amplitude << " --depth " << kDepth << " --audio-phase " << phase.str()
         << " --seed " << s.seed + 7919 << " --output " << strong << " 2>" << setup.workDir << "/neighbour.log";
    run(loud.str());
    t.neighbour = readExpected(setup.workDir + "/neighbour.expected.tsv");
  }
  // Without a neighbour, strong stays empty and the stream reads the measured file alone.
  t.stream = std::make_unique<FileStream>(weak, strong);
  return t;
}

}  // namespace sweep
