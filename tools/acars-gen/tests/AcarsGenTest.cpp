// The generator's framing, check sequence, message file, levels, noise,
// scheduling and rendering.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AcarsFrame.h"
#include "MessageFile.h"
#include "Noise.h"
#include "Recording.h"
#include "Scenario.h"
#include "TempDir.h"

using namespace acarsgen;

// The nine-digit string is the usual check input for CRC-16 variants, and 0x2189 is the Kermit
// variant's value for it. An empty block must leave the register at zero, its starting value.
TEST(AcarsFrame, CheckSequenceIsCrc16Kermit) {
  const std::string check = "123456789";
  EXPECT_EQ(blockCheckSequence(std::vector<uint8_t>(check.begin(), check.end())), 0x2189);
  EXPECT_EQ(blockCheckSequence({}), 0x0000);
}

// All 128 seven-bit codes are tried. The parity bit goes in bit 7 and the low seven bits stay as
// they were, so 0 must come out as 0x80, and 0x7F, which already holds seven ones, must come out
// unchanged.
TEST(AcarsFrame, EveryCharacterHasOddParity) {
  for (int c = 0; c < 128; ++c) {
    const uint8_t p = withOddParity(static_cast<uint8_t>(c));
    EXPECT_EQ(std::popcount(p) % 2, 1) << c;
    EXPECT_EQ(p & 0x7F, c);
  }
}

// Walks one whole transmission byte by byte. It starts with a fixed lead, which is four 0xFF bytes
// when 4 is the second argument. Then come the block with its parity bits, ETX, two check-sequence
// bytes and a final DEL.
TEST(AcarsFrame, TransmissionLayout) {
  AcarsBlock b;
  b.addr = "N17";
  b.label = "_\x7f";
  b.blockid = '2';
  b.msgno = "1";
  b.flightid = "AB12";
  b.text = "HI";
  const auto bytes = encodeTransmission(b, 4);
  const std::vector<uint8_t> start = {0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0x2A, 0x16, 0x16, 0x01};
  ASSERT_GT(bytes.size(), start.size());
  EXPECT_TRUE(std::equal(start.begin(), start.end(), bytes.begin()));
  std::string body;
  // Everything between the lead and the last four bytes, with bit 7 masked off so it can be
  // compared as plain text.
  for (std::size_t i = start.size(); i < bytes.size() - 4; ++i) body += static_cast<char>(bytes[i] & 0x7F);
  // Mode comes first. The address follows, padded on the left with dots to seven characters, then
  // the default acknowledgement 0x15, label, block id and STX. Next is the message number as four
  // characters with leading zeros, then the flight id padded with spaces to six, then the text.
  EXPECT_EQ(body, std::string("2....N17\x15_\x7f" "2\x02" "0001AB12  HI"));
  EXPECT_EQ(bytes[bytes.size() - 4] & 0x7F, kEtx);
  EXPECT_EQ(bytes.back(), 0x7F);  // DEL has odd parity already
  // The check sequence covers the block from the byte after the lead's SOH through ETX. It leaves
  // out the lead and the final DEL.
  const std::vector<uint8_t> block(bytes.begin() + static_cast<long>(start.size()), bytes.end() - 3);
  const uint16_t bcs = blockCheckSequence(block);
  // Low byte first. The bytes are compared unmasked, because the check bytes hold the raw CRC
  // value rather than parity-coded characters.
  EXPECT_EQ(bytes[bytes.size() - 3], bcs & 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 2], bcs >> 8);
}

// Each case starts from a default block and spoils one field: an eight-character address, a
// one-character label, 221 characters of text, or text bytes with bit 7 set. Every one must make
// encodeBlock throw std::invalid_argument.
TEST(AcarsFrame, RefusesFieldsThatDoNotFit) {
  AcarsBlock b;
  b.addr = "N1234567";
  EXPECT_THROW(encodeBlock(b), std::invalid_argument);
  b = AcarsBlock{};
  b.label = "H";
  EXPECT_THROW(encodeBlock(b), std::invalid_argument);
  b = AcarsBlock{};
  b.text = std::string(221, 'x');
  EXPECT_THROW(encodeBlock(b), std::invalid_argument);
  b = AcarsBlock{};
  b.text = "\xC3\xA9";
  EXPECT_THROW(encodeBlock(b), std::invalid_argument);
}

// Each line holds tab-separated fields: channels, mode, address, acknowledgement, label, block id,
// message number, flight id, text, then an optional start time in seconds. Columns after that are
// ignored, comment and blank lines are skipped, and a CRLF ending is accepted.
TEST(MessageFile, ParsesFieldsEscapesAndChannels) {
  std::istringstream in(
      "# comment\n"
      "\n"
      "131.550\t2\tN123A\tNAK\t_d\t3\tM01A\tXX1234\tHELLO\\r\\nWORLD\\x09\n"
      "-\t2\t.G-EUPT\t!\tH1\tC\t\t\tUP\t1.5\tsource column ignored\n"
      "131550000+131.725\tE\tN1\t5\tQ0\t1\t\t\tX\r\n");
  const auto messages = parseMessages(in);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].channelsHz, std::vector<uint32_t>{131550000});
  // The word NAK in the acknowledgement column becomes the NAK control byte, and label _d is
  // stored as _ followed by DEL.
  EXPECT_EQ(messages[0].block.ack, static_cast<char>(kNak));
  EXPECT_EQ(messages[0].block.label, "_\x7f");
  EXPECT_EQ(messages[0].block.text, "HELLO\r\nWORLD\t");
  EXPECT_FALSE(messages[0].startSeconds);
  // A '-' in the channel column leaves the list empty for the scenario to fill, and a tenth column
  // sets the start time.
  EXPECT_TRUE(messages[1].channelsHz.empty());
  EXPECT_EQ(messages[1].block.addr, ".G-EUPT");
  EXPECT_DOUBLE_EQ(messages[1].startSeconds.value(), 1.5);
  // Channels may mix whole hertz and megahertz, joined by '+'.
  EXPECT_EQ(messages[2].channelsHz, (std::vector<uint32_t>{131550000, 131725000}));
  EXPECT_EQ(messages[2].block.mode, 'E');
}

TEST(MessageFile, ReportsBadLinesWithTheirNumber) {
  const char* bad[] = {
      "131.550\t2\tN1\t!\tH1\t1\t\t\n",                  // 8 fields
      "13x\t2\tN1\t!\tH1\t1\t\t\tT\n",                   // frequency
      "131.550\t22\tN1\t!\tH1\t1\t\t\tT\n",              // mode of 2 characters
      "131.550\t2\tN12345678\t!\tH1\t1\t\t\tT\n",        // address too long
      "131.550\t2\tN1\t!\tH1\t1\t\t\tT\\q\n",            // unknown escape
      "131.550\t2\tN1\t!\tH1\t1\t\t\tT\\x4\n",           // short \x
      "131.550\t2\tN1\t!\tH1\t1\t\t\tT\\\n",             // trailing backslash
      "131.550\t2\tN1\t!\tH1\t1\t\t\tT\tsoon\n",         // start time
  };
  for (const char* line : bad) {
    std::istringstream in(std::string("# header\n") + line);
    try {
      parseMessages(in);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const MessageFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("line 2: ", 0), 0u) << e.what();
    }
  }
}

// The length is given explicitly so the string holds exactly nine bytes. They include a backslash,
// CR, LF, tab, 0x01 and DEL, and each must survive escape followed by unescape.
TEST(MessageFile, EscapeIsTheInverseOfUnescape) {
  const std::string raw = std::string("A\\B\r\n\t\x01\x7f" "Z", 9);
  EXPECT_EQ(unescape(escape(raw)), raw);
  // A decimal point means megahertz, even with only two decimals. Without one, the number is taken
  // as hertz.
  EXPECT_EQ(parseFrequency("131.55"), 131550000u);
  EXPECT_EQ(parseFrequency("131550000"), 131550000u);
}

// For each target, an Eb/N0 turned into an amplitude (noise sigma 5, depth 0.9) and measured back
// must give the target again.
TEST(SignalLevel, EbN0AndCnrGiveTheAmplitudeTheyPromise) {
  for (double db : {0.0, 10.0, 25.0}) {
    const SignalLevel ebn0{SignalLevel::Kind::EbN0Db, db};
    EXPECT_NEAR(SignalLevel::ebn0Db(ebn0.amplitude(5.0, 0.9), 5.0, 0.9), db, 1e-9);
    // C/N = Eb/N0 · 2 / M²: the same amplitude at C/N higher by 10·log10(2/0.81).
    const SignalLevel cnr{SignalLevel::Kind::CnrDb, db + 10.0 * std::log10(2.0 / 0.81)};
    // With M = 0.9, 10·log10(2/0.81) is about 3.92 dB. So a C/N of 13.92 dB must land on the same
    // amplitude as an Eb/N0 of 10 dB.
    EXPECT_NEAR(cnr.amplitude(5.0, 0.9), ebn0.amplitude(5.0, 0.9), 1e-9);
  }
  // An Amplitude level is passed through as it stands, whatever the noise and depth.
  EXPECT_DOUBLE_EQ((SignalLevel{SignalLevel::Kind::Amplitude, 17.0}).amplitude(5.0, 0.9), 17.0);
}

// With about a million samples, the mean's standard error is about 0.001, so the 0.005 bound is
// some five of them. A unit normal lies beyond ±2 in about 4.55% of draws.
TEST(GaussianNoise, HasUnitVarianceAndZeroMean) {
  GaussianNoise noise(42);
  std::vector<float> v(1 << 20, 0.0f);
  noise.add(v.data(), v.size() - 3, 1.0f);  // odd lengths use the single-value path too
  noise.add(v.data() + v.size() - 3, 3, 1.0f);
  double sum = 0.0, squares = 0.0, beyond2 = 0.0;
  for (float x : v) {
    sum += x;
    squares += static_cast<double>(x) * x;
    beyond2 += std::fabs(x) > 2.0f;
  }
  const double n = static_cast<double>(v.size());
  EXPECT_NEAR(sum / n, 0.0, 0.005);
  EXPECT_NEAR(squares / n, 1.0, 0.01);
  EXPECT_NEAR(beyond2 / n, 0.0455, 0.002);
}

TEST(Recording, QuantizeRoundsAndClips) {
  const float in[] = {0.0f, 0.49f, 0.5f, -0.5f, -0.51f, 127.0f, 127.6f, 300.0f, -128.0f, -400.0f};
  const uint8_t want[] = {128, 128, 129, 128, 127, 255, 255, 255, 0, 0};
  uint8_t out[10];
  quantize(in, out, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

TEST(Recording, CarrierSitsAtItsOffsetWithTheGivenAmplitude) {
  // No noise, no modulation: mixing the recording down by the offset leaves
  // a constant of the carrier's amplitude.
  AcarsBlock b;
  b.text = "CARRIER";
  TransmissionParams p;
  p.startSeconds = 0.0;
  p.offsetHz = -75000.0;
  p.amplitude = 40.0;
  p.depth = 0.0;
  p.carrierPhase = 1.0;
  // The renderer is built for 14000 samples with no noise and seed 1. The first call fills all of
  // them, and the second finds nothing left.
  RecordingRenderer r({Transmission(encodeTransmission(b), p, kSampleRateHz)}, 14000, 0.0, 1);
  std::vector<uint8_t> bytes(28000);
  ASSERT_EQ(r.render(bytes.data(), 14000), 14000u);
  EXPECT_EQ(r.render(bytes.data(), 14000), 0u);
  std::complex<double> sum = 0.0;
  const int from = 7000, to = 14000;  // well past the key-up ramp
  for (int n = from; n < to; ++n) {
    const std::complex<double> v(bytes[2 * n] - 128.0, bytes[2 * n + 1] - 128.0);
    sum += v * std::polar(1.0, -2.0 * M_PI * p.offsetHz * n / kSampleRateHz);
  }
  sum /= (to - from);
  EXPECT_NEAR(std::abs(sum), 40.0, 0.3);  // rounding to bytes does not average out exactly
  EXPECT_NEAR(std::arg(sum), 1.0, 0.01);
}

// Messages that name no channel take the configured channels in turn, and the turn moves only over
// such messages. So the first message gets the first channel and the third gets the second, while
// the second message is sent on both.
TEST(Scenario, SchedulesMessagesOneAfterAnotherAndTwinsTogether) {
  ScenarioConfig c;
  c.channelsHz = {131550000, 131725000};
  c.gapSeconds = 0.2;
  c.randomGap = false;
  std::vector<MessageSpec> specs(3);
  specs[1].channelsHz = {131550000, 131725000};
  const Scenario s(c, specs);
  EXPECT_EQ(s.centreHz(), planCentre(c.channelsHz));
  ASSERT_EQ(s.messages().size(), 3u);
  EXPECT_EQ(s.messages()[0].channelsHz, std::vector<uint32_t>{131550000});
  EXPECT_EQ(s.messages()[1].channelsHz, (std::vector<uint32_t>{131550000, 131725000}));
  EXPECT_EQ(s.messages()[2].channelsHz, std::vector<uint32_t>{131725000});
  // With randomGap off, each start falls exactly one gap after the previous message's end.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(s.messages()[i].startSeconds, s.messages()[i - 1].endSeconds + 0.2, 1e-9);
  }
  // The recording runs to the last message's end plus the configured tail.
  EXPECT_NEAR(s.durationSeconds(), s.messages()[2].endSeconds + c.tailSeconds, 1e-6);

  // A channel that is not in the configuration's list is refused.
  specs[0].channelsHz = {130000000};
  EXPECT_THROW(Scenario(c, specs), std::invalid_argument);
}

// A message's own level and a random audio phase per transmission: the
// carrier's peak follows the level, and the audio of two identical messages
// differs only when the phase is random.
TEST(Scenario, MessageLevelAndRandomAudioPhase) {
  // Renders a whole scenario in chunks of 100000 samples. The for condition declares n, so the
  // loop stops when render returns 0, and at advances two bytes per sample.
  const auto render = [](const ScenarioConfig& c, const std::vector<MessageSpec>& specs) {
    const Scenario s(c, specs);
    std::vector<uint8_t> bytes(2 * s.totalSamples());
    RecordingRenderer r = s.renderer();
    for (std::size_t at = 0; const std::size_t n = r.render(bytes.data() + at, 100000);) at += 2 * n;
    return std::make_pair(s.messages(), bytes);
  };
  // |I + jQ| at the sample `seconds` into the recording.
  const auto size = [](const std::vector<uint8_t>& b, double seconds) {
    // The sample index is the time multiplied by the sample rate, truncated.
    const auto k = static_cast<std::size_t>(seconds * kSampleRateHz);
    return std::hypot(b[2 * k] - 128.0, b[2 * k + 1] - 128.0);
  };
  ScenarioConfig c;
  c.channelsHz = {131550000};
  c.noiseSigma = 0.0;
  // No noise, a fixed amplitude of 5 and depth 0.5, so the envelope's peak can be read straight
  // from the bytes.
  c.level = {SignalLevel::Kind::Amplitude, 5.0};
  c.depth = 0.5;
  c.randomGap = false;
  std::vector<MessageSpec> specs(2);
  specs[1].levelDb = 20.0;
  auto [messages, bytes] = render(c, specs);
  double peak0 = 0.0, peak1 = 0.0;
  // Peaks are searched over 20 ms, starting 5 ms after each message begins, in 10 µs steps. A 20
  // dB level multiplies the amplitude by 10.
  for (double t = 0.0; t < 0.02; t += 1e-5) {
    peak0 = std::max(peak0, size(bytes, messages[0].startSeconds + 0.005 + t));
    peak1 = std::max(peak1, size(bytes, messages[1].startSeconds + 0.005 + t));
  }
  EXPECT_NEAR(peak0, 7.5, 0.8);   // 5 · (1 + 0.5)
  EXPECT_NEAR(peak1, 75.0, 0.8);  // ten times that

  // Back to equal levels. Both specs are default ones, so with a fixed audio phase the two
  // envelopes must agree point by point within 1.5.
  specs[1].levelDb = 0.0;
  const auto sameAudio = [&](const std::vector<ScheduledMessage>& m, const std::vector<uint8_t>& b) {
    for (double t = 0.005; t < 0.05; t += 1e-4) {
      if (std::fabs(size(b, m[0].startSeconds + t) - size(b, m[1].startSeconds + t)) > 1.5) return false;
    }
    return true;
  };
  auto [fixedMessages, fixedBytes] = render(c, specs);
  EXPECT_TRUE(sameAudio(fixedMessages, fixedBytes));
  // With a phase drawn per transmission, at least one compared point must differ by more than 1.5.
  c.randomAudioPhase = true;
  auto [randomMessagesSent, randomBytes] = render(c, specs);
  EXPECT_FALSE(sameAudio(randomMessagesSent, randomBytes));
}

// One channel puts the centre 20 kHz below it. Two channels, in either order, put it at their
// midpoint: (131525000 + 131725000) / 2 = 131625000.
TEST(Scenario, SingleChannelCentreIsTwentyKilohertzBelow) {
  EXPECT_EQ(planCentre({131550000}), 131530000u);
  EXPECT_EQ(planCentre({131725000, 131525000}), 131625000u);
}

// Runs the built program through the shell, so KX_BUILD_DIR must name the build directory. Two
// seconds at 1.4 million samples per second, two bytes each, make 5,600,000 bytes.
TEST(AcarsGenTool, WritesRecordingAndExpectedList) {
  const char* buildDir = std::getenv("KX_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr) << "KX_BUILD_DIR not set (run through ctest)";
  const std::filesystem::path tool = std::filesystem::path(buildDir) / "acars-gen";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "acars-gen not built: " << tool;
  const TempDir tempDir("acars-gen-test");
  const std::filesystem::path dir = tempDir.path();
  {
    std::ofstream list(dir / "in.tsv");
    list << "131.550\t2\tN123A\t!\tH1\t3\tM01A\tXX1234\tHELLO\n"
            "-\t2\tG-EUPT\tNAK\t_d\tB\t\t\tUPLINK\\tTEXT\n";  // "-": channels in turn, first one first
  }
  const std::string cmd = tool.string() + " --freq 131.550,131.725 --input " + (dir / "in.tsv").string() +
                          " --output " + (dir / "out.cu8").string() + " --expected " +
                          (dir / "out.tsv").string() + " --duration 2 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(std::filesystem::file_size(dir / "out.cu8"), 2u * 2800000u);
  std::ifstream expected(dir / "out.tsv");
  std::vector<std::string> lines;
  // Comment and blank lines are dropped. Each remaining line has at least one column before the
  // frequency, which is why the searches start at a tab.
  for (std::string line; std::getline(expected, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\t131550000\t2\tN123A\t!\tH1\t3\tM01A\tXX1234\tHELLO"), std::string::npos) << lines[0];
  // The '-' line gets the first channel, the NAK acknowledgement is written back as \x15, and the
  // tab inside the text appears as '?'.
  EXPECT_NE(lines[1].find("\t131550000\t2\tG-EUPT\t\\x15\t_d\tB\t\t\tUPLINK?TEXT"), std::string::npos) << lines[1];
}
