// The real marlowen program on the replay stand-in for librtlsdr: recordings
// from the project's generator and from the independent synthesizer in the
// shared tools, console and network outputs, option errors and exit statuses.
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "MosquittoBroker.h"
#include "NmeaFields.h"
#include "RtlTcpProtocol.h"
#include "RtlTcpTestServer.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Share of the synthesizer's messages (all seeds together) the receiver must decode.
constexpr double kMinSynthDecodePercent = 88.0;

struct Sentence {
  std::string text;
  char channel;
};

// "!AIVDM" lines logged at INFO, in the order printed.
std::vector<std::string> loggedSentences(const std::string& out) {
  std::vector<std::string> sentences;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("  INFO     !AIVDM,");
    if (at != std::string::npos) sentences.push_back(line.substr(at + 11));
  }
  return sentences;
}

char channelOf(const std::string& sentence) {
  // !AIVDM,N,K,ID,C,...
  std::size_t at = 0;
  for (int commas = 0; commas < 4; ++commas) at = sentence.find(',', at) + 1;
  return sentence[at];
}

std::vector<std::string> onChannel(const std::vector<std::string>& sentences, char channel) {
  std::vector<std::string> out;
  for (const auto& s : sentences) {
    if (channelOf(s) == channel) out.push_back(s);
  }
  return out;
}

// One decoded or expected message: channel, joined payload, fill bits, and
// the identifier field of a multi-sentence message.
struct Message {
  char channel;
  std::string payload;
  std::string fill;
  std::string id;
  bool operator<(const Message& o) const {
    return std::tie(channel, payload, fill) < std::tie(o.channel, o.payload, o.fill);
  }
};

std::vector<Message> assemble(const std::vector<std::string>& sentences) {
  std::vector<Message> messages;
  std::map<std::string, Message> open;
  for (const auto& s : sentences) {
    const std::vector<std::string> f = nmeaFields(s);
    if (f.size() != 7) continue;
    const std::string key = f[3] + f[4];
    if (f[2] == "1") open[key] = Message{f[4][0], "", "", f[3]};
    open[key].payload += f[5];
    if (f[1] == f[2]) {
      open[key].fill = f[6];
      messages.push_back(open[key]);
    }
  }
  return messages;
}

// Speeds of the replay, fastest first. The device drops a whole buffer when a
// channel is still busy with the previous one, and says so; on a busy machine
// (or a sanitizer build) a run that lost buffers is repeated more slowly, as
// its output is incomplete by design, not wrong.
std::vector<std::string> replaySpeeds() {
  std::vector<std::string> speeds{KX_E2E_REPLAY_SPEED};
  for (const char* slower : {"2", "1", "0.5"}) {
    if (std::stod(slower) < std::stod(speeds.back())) speeds.emplace_back(slower);
  }
  return speeds;
}

bool droppedBuffers(const std::string& out) { return out.find("sample buffers dropped") != std::string::npos; }

class MarlowenE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marlowen = Subprocess::buildPath("marlowen");
    replayDir = Subprocess::buildPath("replay");
    ASSERT_TRUE(fs::exists(marlowen) && fs::exists(replayDir + "/librtlsdr.so.0"))
        << "build/marlowen or the replay library build/replay/librtlsdr.so.0 is not built";
  }

  // `gate`: a file that must exist before the replay delivers samples.
  std::unique_ptr<Subprocess> start(const std::vector<std::string>& args, const std::string& recording,
                                    bool loop = false, const std::string& speed = replaySpeeds().front(),
                                    const std::string& gate = "") {
    std::map<std::string, std::string> env{{"LD_LIBRARY_PATH", replayDir}, {"RTLSDR_REPLAY_SPEED", speed}};
    if (!recording.empty()) env["RTLSDR_REPLAY_FILE"] = recording;
    if (loop) env["RTLSDR_REPLAY_LOOP"] = "1";
    if (!gate.empty()) env["RTLSDR_REPLAY_GATE"] = gate;
    std::vector<std::string> argv{marlowen};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Subprocess>(argv, env);
  }

  // Runs to the end of the recording (the program ends with it) without a
  // dropped buffer; standard output of that run.
  std::string runToEnd(const std::vector<std::string>& args, const std::string& recording) {
    std::string out;
    for (const auto& speed : replaySpeeds()) {
      auto p = start(args, recording, false, speed);
      const int status = p->waitOrKill(std::chrono::seconds(600));
      EXPECT_EQ(status, 0) << p->stderrText();
      out = p->stdoutText();
      if (!droppedBuffers(out)) return out;
    }
    ADD_FAILURE() << "sample buffers dropped even at the slowest replay speed";
    return out;
  }

  TempDir work{"marlowen-e2e"};
  std::string marlowen;
  std::string replayDir;
};

struct Recording {
  std::vector<std::string> a;  // expected sentences per channel, in order
  std::vector<std::string> b;
};

// Channel A: eleven two-sentence messages among single ones (identifiers 0..9
// and around again). Channel B: fill bits 4 and 2, and message types the
// receiver must drop, which must not advance the identifier.
Recording writeGeneratedRecording(const std::string& path, double leadSeconds) {
  std::vector<AisMessage> messages;
  for (int i = 0; i < 11; ++i) {
    messages.push_back({i % 2 ? staticVoyageData(244000000 + i, "PD" + std::to_string(i), "SHIP " + std::to_string(i), "PORT")
                              : binaryBroadcast(2442000 + i, 304, 0x9E3779B9u * (i + 1)),
                        'A'});
    if (i % 3 == 0) messages.push_back({positionReport(1, 211000000 + i, 4.0 + i, 52.0, 10.0, 45.0), 'A'});
  }
  messages.push_back({aidToNavigation(992446001, "WEST BUOY", 4.1, 52.0), 'B'});
  messages.push_back({rawMessage(0, 168), 'B'});
  messages.push_back({classBPosition(338765432, -122.4, 37.8), 'B'});
  messages.push_back({rawMessage(30, 168), 'B'});
  messages.push_back({binaryBroadcast(2442000, 304, 0x12345678u), 'B'});
  messages.push_back({binaryBroadcast(2442001, 48, 0x0F0F0F0Fu), 'B'});
  messages.push_back({positionReport(3, 636019876, -5.35, 36.14, 18.7, 12.9), 'B'});

  AisGenConfig config;
  config.snrDb = 40.0;
  config.jitterBits = 0.0;  // on the bit grid: this receiver decodes every burst
  config.seed = 20180430;
  AisSignalGenerator generator(config);
  ExpectedSentences expected;
  Recording recording;
  generator.addSilence(leadSeconds);
  for (const auto& m : messages) {
    generator.addBurst(m.bits, m.channel);
    for (auto& s : expected.add(m.bits, m.channel)) (m.channel == 'A' ? recording.a : recording.b).push_back(s);
    generator.addSilence(0.04);
  }
  generator.addSilence(0.2);
  const auto bytes = generator.render();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return recording;
}

// Both chains: the default (coherent) one and the standard one.
TEST_F(MarlowenE2eTest, GeneratedRecordingGivesExactlyTheExpectedSentences) {
  const Recording expected = writeGeneratedRecording(work.file("generated.cu8"), 0.1);
  ASSERT_EQ(expected.a.size(), 26u);
  for (const auto& args : std::vector<std::vector<std::string>>{{"--verbose"},
                                                                {"--verbose", "--demodulator", "standard"}}) {
    SCOPED_TRACE(args.back());
    const auto printed = loggedSentences(runToEnd(args, work.file("generated.cu8")));
    EXPECT_EQ(onChannel(printed, 'A'), expected.a);
    EXPECT_EQ(onChannel(printed, 'B'), expected.b);
    EXPECT_EQ(printed.size(), expected.a.size() + expected.b.size());
  }
}

// The standard chain on the synthesizer's defaults (Eb/N0 30 dB, noise 4 LSB,
// 100 ms gaps, one bit of start jitter, channels as the sentences give them) with four seeds fixed
// before any result was seen. The receiver of this design loses a few percent
// of such bursts (clock recovery that has not pulled in during the training
// sequence); the threshold applies to all seeds together.
TEST_F(MarlowenE2eTest, SynthesizerRecordingsDecodeWithoutAWrongSentence) {
  const fs::path shared = fs::path(Subprocess::sourcePath("..")) / "shared" / "tools" / "ais";
  const std::string synth = KX_E2E_AIS_SYNTH;
  if (!fs::exists(shared / "sample_sentences.nmea")) {
    GTEST_SKIP() << "the shared AIS synthesizer is not available (" << shared.string() << ")";
  }
  ASSERT_TRUE(!synth.empty() && fs::exists(synth)) << "ais_synth was not built";
  std::size_t sentTotal = 0;
  std::size_t matchedTotal = 0;
  for (const char* seed : {"101", "202", "303", "404"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    const std::string recording = work.file(std::string("synth-") + seed + ".cu8");
    const std::string expectedFile = work.file(std::string("synth-") + seed + ".expected");
    Subprocess generate({synth, "-i", (shared / "sample_sentences.nmea").string(), "-o", recording, "-e",
                         expectedFile, "--seed", seed});
    ASSERT_EQ(generate.waitOrKill(std::chrono::seconds(120)), 0) << generate.stderrText();

    std::vector<std::string> expectedLines;
    std::istringstream in(Subprocess::readFile(expectedFile));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) expectedLines.push_back(line);
    }
    const auto expected = assemble(expectedLines);
    ASSERT_GT(expected.size(), 90u);
    const std::set<Message> sent(expected.begin(), expected.end());

    // The standard chain: the coherent one also prints the long frames the
    // expected list leaves out (see the coherent tests below).
    const auto printed = loggedSentences(runToEnd({"--device-index", "0", "--demodulator", "standard"}, recording));
    const auto decoded = assemble(printed);
    std::set<Message> matched;
    for (const auto& m : decoded) {
      EXPECT_TRUE(sent.count(m)) << "printed a message that was not sent: " << m.payload;
      if (sent.count(m)) matched.insert(m);
    }
    // Multi-sentence identifiers count the messages printed before on that channel.
    int count[2] = {0, 0};
    for (const auto& m : decoded) {
      int& n = count[m.channel == 'A' ? 0 : 1];
      if (!m.id.empty()) {
        EXPECT_EQ(m.id, std::to_string(n % 10)) << m.payload;
      }
      ++n;
    }
    std::cout << "seed " << seed << ": " << matched.size() << " of " << sent.size() << " messages decoded\n";
    sentTotal += sent.size();
    matchedTotal += matched.size();
  }
  const double rate = 100.0 * static_cast<double>(matchedTotal) / static_cast<double>(sentTotal);
  RecordProperty("decode_rate_percent", std::to_string(rate));
  std::cout << "synthesizer recordings: " << matchedTotal << " of " << sentTotal << " messages decoded (" << rate
            << " %)\n";
  EXPECT_GE(rate, kMinSynthDecodePercent);
}

// Shares of messages the coherent chain must decode in the weak and
// off-frequency recordings below (all seeds of a case together): well under
// the measured shares (docs/performance.md), with no wrong sentence at all.
constexpr double kMinCoherentGeneratedPercent = 90.0;  // measured 99.4 (159 of 160)
constexpr double kMinCoherentSynthPercent = 90.0;      // measured 98.9 (376 of 380)

// Counts the decoded messages that were sent; every other decode fails the
// test, except a frame longer than 424 bits whose payload begins like one of
// `longPayloads` (messages the synthesizer sends but leaves out of its list).
std::size_t countMatches(const std::vector<Message>& decoded, const std::vector<Message>& expected,
                         const std::vector<std::string>& longPayloads = {}) {
  std::multiset<Message> sent(expected.begin(), expected.end());
  std::size_t matched = 0;
  for (const auto& m : decoded) {
    const auto it = sent.find(m);
    if (it != sent.end()) {
      sent.erase(it);
      ++matched;
      continue;
    }
    bool longFrame = false;
    for (const auto& p : longPayloads) {
      if (m.payload.size() * 6 > 424 && p.size() > 1 && m.payload.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0) {
        longFrame = true;
      }
    }
    EXPECT_TRUE(longFrame) << "printed a message that was not sent: " << m.channel << " " << m.payload;
  }
  return matched;
}

// The coherent chain at an Eb/N0 of 10 dB with the carrier 2 kHz off either
// way, on recordings of the project's generator (seeds fixed beforehand).
TEST_F(MarlowenE2eTest, CoherentChainDecodesWeakOffFrequencyGeneratedRecordings) {
  std::size_t sentTotal = 0;
  std::size_t matchedTotal = 0;
  int run = 0;
  for (double offset : {-2000.0, 2000.0}) {
    for (uint64_t seed : {31u, 32u}) {
      AisGenConfig config;
      config.snrDb = 10.0;
      config.freqErrorHz = offset;
      config.seed = seed;
      AisSignalGenerator generator(config);
      ExpectedSentences expected;
      std::vector<std::string> sentences;
      const auto demo = demoMessages();
      generator.addSilence(0.1);
      for (int i = 0; i < 40; ++i) {
        const auto& m = demo[static_cast<std::size_t>(i) % demo.size()];
        generator.addBurst(m.bits, m.channel);
        for (auto& line : expected.add(m.bits, m.channel)) sentences.push_back(std::move(line));
        generator.addSilence(0.03);
      }
      generator.addSilence(0.2);
      const auto bytes = generator.render();
      const std::string path = work.file("weak-" + std::to_string(run++) + ".cu8");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
      const auto sent = assemble(sentences);
      const auto decoded = assemble(loggedSentences(runToEnd({"--demodulator", "coherent"}, path)));
      sentTotal += sent.size();
      matchedTotal += countMatches(decoded, sent);
    }
  }
  const double rate = 100.0 * static_cast<double>(matchedTotal) / static_cast<double>(sentTotal);
  std::cout << "generated weak recordings: " << matchedTotal << " of " << sentTotal << " (" << rate << " %)\n";
  EXPECT_GE(rate, kMinCoherentGeneratedPercent);
}

// The same conditions from the independent synthesizer and its real
// sentences, long frames included.
TEST_F(MarlowenE2eTest, CoherentChainDecodesWeakOffFrequencySynthesizerRecordings) {
  const fs::path shared = fs::path(Subprocess::sourcePath("..")) / "shared" / "tools" / "ais";
  const std::string synth = KX_E2E_AIS_SYNTH;
  if (!fs::exists(shared / "sample_sentences.nmea")) {
    GTEST_SKIP() << "the shared AIS synthesizer is not available (" << shared.string() << ")";
  }
  ASSERT_TRUE(!synth.empty() && fs::exists(synth)) << "ais_synth was not built";
  std::vector<std::string> inputLines;
  std::istringstream input(Subprocess::readFile((shared / "sample_sentences.nmea").string()));
  for (std::string line; std::getline(input, line);) {
    const auto bang = line.find('!');
    if (bang != std::string::npos) inputLines.push_back(line.substr(bang));
  }
  std::vector<std::string> longPayloads;
  for (const auto& m : assemble(inputLines)) {
    if (m.payload.size() * 6 > 424) longPayloads.push_back(m.payload);
  }
  std::size_t sentTotal = 0;
  std::size_t matchedTotal = 0;
  for (const char* offset : {"-2000", "2000"}) {
    for (const char* seed : {"41", "42"}) {
      SCOPED_TRACE(std::string("offset ") + offset + " seed " + seed);
      const std::string recording = work.file(std::string("weak-synth-") + offset + "-" + seed + ".cu8");
      const std::string expectedFile = recording + ".expected";
      Subprocess generate({synth, "-i", (shared / "sample_sentences.nmea").string(), "-o", recording, "-e",
                           expectedFile, "--snr", "10", "--freq-error", offset, "--gap", "30", "--channel",
                           "alternate", "--seed", seed});
      ASSERT_EQ(generate.waitOrKill(std::chrono::seconds(120)), 0) << generate.stderrText();
      std::vector<std::string> expectedLines;
      std::istringstream in(Subprocess::readFile(expectedFile));
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) expectedLines.push_back(line);
      }
      const auto expected = assemble(expectedLines);
      ASSERT_GT(expected.size(), 90u);
      const auto decoded = assemble(loggedSentences(runToEnd({"--demodulator", "coherent"}, recording)));
      sentTotal += expected.size();
      matchedTotal += countMatches(decoded, expected, longPayloads);
    }
  }
  const double rate = 100.0 * static_cast<double>(matchedTotal) / static_cast<double>(sentTotal);
  std::cout << "synthesizer weak recordings: " << matchedTotal << " of " << sentTotal << " (" << rate << " %)\n";
  EXPECT_GE(rate, kMinCoherentSynthPercent);
}

struct TcpReader {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  asio::streambuf buffer;
  bool connect(uint16_t port) {
    boost::system::error_code ec;
    socket.connect({asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
  }
  // Lines with their CR LF until the server closes the connection.
  std::vector<std::string> readAll(std::size_t limit = SIZE_MAX) {
    std::vector<std::string> lines;
    boost::system::error_code ec;
    while (lines.size() < limit) {
      asio::read_until(socket, buffer, "\r\n", ec);
      if (ec) break;
      std::istream in(&buffer);
      std::string line;
      std::getline(in, line, '\n');
      lines.push_back(line + "\n");
    }
    return lines;
  }
};

// `part` must be a run of consecutive elements of `whole`, each with CR LF.
void expectContiguous(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  ASSERT_FALSE(part.empty());
  std::size_t start = 0;
  while (start < whole.size() && whole[start] + "\r\n" != part[0]) ++start;
  ASSERT_LT(start, whole.size()) << part[0];
  ASSERT_LE(start + part.size(), whole.size());
  for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], whole[start + i] + "\r\n") << i;
}

// The two channel threads hand their sentences to the outputs and to the
// console independently, so only each channel's own order is the console's:
// `part`'s sentences of each channel are a run of that channel's in `whole`.
// With `toTheEnd`, each channel's run reaches its last printed sentence.
void expectContiguousPerChannel(const std::vector<std::string>& part, const std::vector<std::string>& whole,
                                bool toTheEnd = false) {
  ASSERT_FALSE(part.empty());
  for (char channel : {'A', 'B'}) {
    SCOPED_TRACE(std::string("channel ") + channel);
    const auto mine = onChannel(part, channel);
    const auto printed = onChannel(whole, channel);
    if (mine.empty()) {
      if (toTheEnd) {
        EXPECT_TRUE(printed.empty());
      }
      continue;
    }
    expectContiguous(mine, printed);
    if (toTheEnd) {
      EXPECT_EQ(mine.back(), printed.back() + "\r\n");
    }
  }
}

TEST_F(MarlowenE2eTest, TcpClientsAndUdpReceiveTheSentencesInOrder) {
  writeGeneratedRecording(work.file("net.cu8"), 0.1);
  asio::io_context io;
  asio::ip::udp::socket udp(io, {asio::ip::address_v4::loopback(), 0});
  // Samples flow once both clients are connected and the UDP address is resolved.
  const std::string gate = work.file("gate");
  auto p = start({"--net", "0", "--udp", "127.0.0.1:" + std::to_string(udp.local_endpoint().port())},
                 work.file("net.cu8"), false, replaySpeeds().front(), gate);
  const uint16_t tcpPort = p->waitForListeningPort("NetworkServer ", std::chrono::seconds(20));
  ASSERT_NE(tcpPort, 0) << p->stdoutText() << p->stderrText();
  TcpReader leaving;
  TcpReader staying;
  ASSERT_TRUE(leaving.connect(tcpPort)) << p->stderrText();
  ASSERT_TRUE(staying.connect(tcpPort));
  const std::string leavingAddress = "127.0.0.1:" + std::to_string(leaving.socket.local_endpoint().port());
  const std::string stayingAddress = "127.0.0.1:" + std::to_string(staying.socket.local_endpoint().port());
  ASSERT_TRUE(p->waitForStdout("INFO     Connected " + leavingAddress + "\n", std::chrono::seconds(20)));
  ASSERT_TRUE(p->waitForStdout("INFO     Connected " + stayingAddress + "\n", std::chrono::seconds(20)));
  std::ofstream{gate};
  const auto first = leaving.readAll(3);
  leaving.socket.close();
  const auto rest = staying.readAll();
  ASSERT_EQ(p->waitOrKill(std::chrono::seconds(300)), 0) << p->stderrText();

  const std::string out = p->stdoutText();
  const auto printed = loggedSentences(out);
  ASSERT_GT(printed.size(), 30u);
  expectContiguousPerChannel(first, printed);
  expectContiguousPerChannel(rest, printed, true);

  std::vector<std::string> datagrams;
  udp.non_blocking(true);
  char data[256];
  boost::system::error_code ec;
  for (std::size_t n; (n = udp.receive(asio::buffer(data), 0, ec)), !ec;) datagrams.emplace_back(data, n);
  expectContiguousPerChannel(datagrams, printed, true);

  std::size_t disconnects = 0;
  for (auto at = out.find("Disconnected "); at != std::string::npos; at = out.find("Disconnected ", at + 1)) {
    ++disconnects;
  }
  EXPECT_EQ(disconnects, 1u);
  EXPECT_NE(out.find("INFO     Disconnected " + leavingAddress + "\n"), std::string::npos);
  EXPECT_EQ(out.find("Disconnected 127.0.0.1:" + std::to_string(staying.socket.local_endpoint().port())),
            std::string::npos);
}

TEST_F(MarlowenE2eTest, EverySentenceOnTheConsoleReachesBothMqttSubscribers) {
  writeGeneratedRecording(work.file("mqtt.cu8"), 0.1);
  MosquittoBroker broker;
  MqttTestSubscriber one(broker.port(), "ais/station", 0);
  MqttTestSubscriber two(broker.port(), "ais/station", 0);
  ASSERT_TRUE(one.waitSubscribed());
  ASSERT_TRUE(two.waitSubscribed());
  // Samples flow once the program is connected to the broker.
  const std::string gate = work.file("gate");
  auto p = start({"--mqtt", broker.url("ais/station")}, work.file("mqtt.cu8"), false, replaySpeeds().front(), gate);
  ASSERT_TRUE(p->waitForStdout("/ais/station) connected\n", std::chrono::seconds(20))) << p->stdoutText();
  std::ofstream{gate};
  ASSERT_EQ(p->waitOrKill(std::chrono::seconds(300)), 0) << p->stderrText();

  const auto printed = loggedSentences(p->stdoutText());
  ASSERT_GT(printed.size(), 30u);
  // The two channel threads publish and print independently: each channel's
  // sentences keep their order, and together they are all the printed ones.
  for (char channel : {'A', 'B'}) {
    std::vector<std::string> expected;
    for (const auto& s : onChannel(printed, channel)) {
      expected.push_back(std::string("{\"channel\":\"") + channel + "\",\"nmea\":\"" + s + "\"}");
    }
    for (MqttTestSubscriber* subscriber : {&one, &two}) {
      ASSERT_TRUE(subscriber->waitForCount(printed.size())) << subscriber->messages().size() << " of "
                                                            << printed.size();
      std::vector<std::string> got;
      const std::string prefix = std::string("{\"channel\":\"") + channel + "\"";
      for (const auto& m : subscriber->messages()) {
        if (m.rfind(prefix, 0) != 0) continue;
        // The coherent chain measures every message's level: it closes the object.
        const std::size_t level = m.find(",\"level\":");
        EXPECT_NE(level, std::string::npos) << m;
        got.push_back(level == std::string::npos ? m : m.substr(0, level) + "}");
      }
      EXPECT_EQ(got, expected);
    }
  }
  EXPECT_EQ(one.messages().size(), printed.size());
  EXPECT_EQ(two.messages().size(), printed.size());
}

// --input-file, from a file and from standard input: the recording decoded as
// fast as the decoders go, every sentence printed and sent, exit status 0.
TEST_F(MarlowenE2eTest, InputFileDecodesTheWholeRecordingThenStops) {
  const Recording expected = writeGeneratedRecording(work.file("input.cu8"), 0.1);
  for (const bool fromStdin : {false, true}) {
    SCOPED_TRACE(fromStdin ? "stdin" : "file");
    asio::io_context io;
    asio::ip::udp::socket udp(io, {asio::ip::address_v4::loopback(), 0});
    const std::string input = fromStdin ? "- < " + work.file("input.cu8") : work.file("input.cu8");
    const auto r = Subprocess::run({"/bin/sh", "-c", marlowen + " --udp 127.0.0.1:" +
                                                         std::to_string(udp.local_endpoint().port()) +
                                                         " --input-file " + input},
                                   {}, std::chrono::seconds(120));
    EXPECT_EQ(r.code, 0) << r.err;
    const auto printed = loggedSentences(r.out);
    EXPECT_EQ(onChannel(printed, 'A'), expected.a);
    EXPECT_EQ(onChannel(printed, 'B'), expected.b);
    EXPECT_FALSE(droppedBuffers(r.out)) << r.out;
    std::vector<std::string> datagrams;
    udp.non_blocking(true);
    char data[256];
    boost::system::error_code ec;
    for (std::size_t n; (n = udp.receive(asio::buffer(data), 0, ec)), !ec;) datagrams.emplace_back(data, n);
    EXPECT_EQ(datagrams.size(), printed.size());
  }
}

// --rtltcp: the settings of the AIS band go to the server, its stream is
// decoded, and Ctrl-C stops the program as with a dongle.
TEST_F(MarlowenE2eTest, RtlTcpServerStreamIsDecoded) {
  writeGeneratedRecording(work.file("tcp.cu8"), 0.1);
  const std::string bytes = Subprocess::readFile(work.file("tcp.cu8"));
  RtlTcpTestServer server(std::vector<uint8_t>(bytes.begin(), bytes.end()), RTLSDR_TUNER_R820T, 0);
  Subprocess p({marlowen, "--rtltcp", "127.0.0.1:" + std::to_string(server.port()), "--gain", "40.2",
                "--freq-correction", "2"});
  ASSERT_TRUE(server.waitForCommands(0, 5)) << p.stdoutText() << p.stderrText();
  EXPECT_EQ(server.commands(0), (std::vector<RtlTcpTestServer::Command>{
                                    {0x02, 288000}, {0x01, 162000000}, {0x05, 2}, {0x03, 1}, {0x04, 402}}));
  EXPECT_TRUE(p.waitForStdout([](const std::string& out) { return loggedSentences(out).size() >= 30; },
                              std::chrono::seconds(30)))
      << p.stdoutText();
  p.signal(SIGINT);
  EXPECT_EQ(p.waitOrKill(std::chrono::seconds(20)), 0) << p.stderrText();
  EXPECT_NE(p.stderrText().find("Supported Gains (dB):  0.0 0.9 1.4"), std::string::npos) << p.stderrText();
}

TEST_F(MarlowenE2eTest, UnresolvableUdpHostIsLoggedAndRetried) {
  writeGeneratedRecording(work.file("udp.cu8"), 0.1);
  const std::string host = std::string(70, 'a') + ".invalid";  // fails without a name server query
  const std::string out = runToEnd({"--udp", host + ":10110"}, work.file("udp.cu8"));
  EXPECT_NE(out.find("ERROR    Can't resolve host " + host + " "), std::string::npos) << out;
  EXPECT_NE(out.find("INFO     Try resolve in 15 seconds\n"), std::string::npos);
  EXPECT_EQ(out.find("UDP send error"), std::string::npos);
  EXPECT_GT(loggedSentences(out).size(), 30u);  // the console keeps going
}

struct CommandCase {
  std::vector<std::string> args;
  bool recording;
  int status;
  std::string errContains;
  std::string outContains;
};

class CommandTest : public MarlowenE2eTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, StatusAndMessages) {
  std::string recording;
  if (GetParam().recording) {
    recording = work.file("short.cu8");
    std::vector<uint8_t> silence(576000 / 4, 128);
    std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(silence.data()),
                                                     static_cast<std::streamsize>(silence.size()));
  }
  auto p = start(GetParam().args, recording);
  EXPECT_EQ(p->waitOrKill(std::chrono::seconds(60)), GetParam().status) << p->stderrText();
  EXPECT_NE(p->stderrText().find(GetParam().errContains), std::string::npos) << p->stderrText();
  EXPECT_NE(p->stdoutText().find(GetParam().outContains), std::string::npos) << p->stdoutText();
  EXPECT_NE(p->stdoutText().find("INFO     Marlowen v.20180430\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{{}, false, 0, "", "Program options:\n"},
        CommandCase{{"--help"}, false, 0, "", "  --udp arg"},
        CommandCase{{"--frequency", "1"}, false, 1, "Error: unrecognised option '--frequency'\n", ""},
        CommandCase{{"--device-index", "x"}, false, 1, "Error: the argument ('x') for option '--device-index' is invalid", ""},
        CommandCase{{"--udp", "localhost"}, true, 0, "Invalid address in --udp option localhost\n", ""},
        CommandCase{{"--udp", "a:1:2"}, true, 0, "Invalid address in --udp option a:1:2\n", ""},
        CommandCase{{"--udp", "localhost:0"}, true, 0, "Invalid port in --udp option localhost:0\n", ""},
        CommandCase{{"--udp", "localhost:port"}, true, 0, "Invalid port in --udp option localhost:port\n", ""},
        CommandCase{{"--net", "70000"}, true, 0, "Error enableNetworkServer() on port 70000\n", ""},
        CommandCase{{"--mqtt", "mqtt://broker/ais?qos=5"}, true, 0,
                    "Invalid URL in --mqtt option mqtt://broker/ais?qos=5: qos must be 0, 1 or 2\n", ""},
        CommandCase{{"--device-list"}, true, 0, "", "Available Devices:\n 0: Replay IQ file\n"},
        CommandCase{{"--device-list"}, false, 0, "", "No Available devices.\n"},
        CommandCase{{"--verbose"}, false, 1, "Error: rtlsdr_open()\n", ""},
        CommandCase{{"--gain", "49.6"}, true, 0, "Freq: 162.000 MHz\nFreq Correction: 0 ppm\nGain: 49.6 dB\n", ""},
        CommandCase{{"--gain", "7.77", "--freq-correction", "5"}, true, 0, "Freq Correction: 5 ppm\nGain: 7.8 dB\n", ""},
        CommandCase{{"--agc"}, true, 0, "Gain: Auto\n", ""}));

class SignalE2eTest : public MarlowenE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2eTest, StopsCleanlyWithStatusZero) {
  std::vector<uint8_t> silence(576000, 128);
  std::ofstream(work.file("loop.cu8"), std::ios::binary)
      .write(reinterpret_cast<const char*>(silence.data()), static_cast<std::streamsize>(silence.size()));
  auto p = start({"--net", "0"}, work.file("loop.cu8"), true);
  ASSERT_TRUE(p->waitForStderr("Gain: Auto", std::chrono::seconds(30))) << p->stderrText();
  p->signal(GetParam());
  EXPECT_EQ(p->waitOrKill(std::chrono::seconds(60)), 0) << p->stderrText();
  EXPECT_EQ(p->stderrText().find("Error"), std::string::npos) << p->stderrText();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2eTest, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
