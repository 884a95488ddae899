// The real kestrix program on recordings (--input-file): recordings from the
// project's generator and from the independent synthesizer of the shared
// tools go through the whole receiver, and the console text is read back
// field by field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "ConsoleTextParser.h"
#include "ExpectedMessages.h"
#include "KestrixRunner.h"
#include "MessageFile.h"
#include "MosquittoBroker.h"
#include "Subprocess.h"
#include "Scenario.h"

namespace fs = std::filesystem;
using namespace acarsgen;

namespace {

// Label descriptions the runs see: every label the tests send except "44".
const std::map<std::string, std::string> kLabels = {
    {"H1", "Message to/from terminal"}, {"_d", "General response"}, {"Q0", "Link test"},
    {"5Z", "Airline designated downlink"}, {"80", "Position report"}, {"SA", "Media advisory"},
    {"10", "Out of range"}, {"15", "FANS-1/A"}, {"QA", "Out fuel report"}, {"SQ", "Squitter message"}};

std::string mhz(uint32_t hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", hz / 1e6);
  return buf;
}

std::string ackText(char ack) {
  if (ack == static_cast<char>(kNak)) return " NACK";
  return ack >= '0' && ack <= '9' ? " ACK, G2A" : " ACK, A2G";
}

std::string describe(const PrintedMessage& m) {
  return m.freqMhz + " " + std::string(1, m.mode) + " [" + m.addr + "] " + m.label + " " +
         std::string(1, m.blockid) + " [" + m.msgno + "][" + m.flightid + "] " + escape(m.text);
}

// One message as the console should show it.
struct Shown {
  std::string freqMhz;
  char mode;
  std::string addr;
  char ack;
  std::string label;
  char blockid;
  std::string msgno;
  std::string flightid;
  std::string text;

  bool matches(const PrintedMessage& p, bool withFreq = true) const {
    return (!withFreq || p.freqMhz == freqMhz) && p.mode == mode && p.addr == addr && p.ack == ackText(ack) &&
           p.label == label && p.blockid == blockid && p.msgno == msgno && p.flightid == flightid && p.text == text;
  }
};

Shown shownOf(const ExpectedFields& f, uint32_t hz) {
  return {mhz(hz), f.mode, f.addr, f.ack, f.label, f.blockid, f.msgno, f.flightid, f.text};
}

std::vector<MessageSpec> fieldCoverageMessages() {
  std::vector<MessageSpec> specs(6);
  specs[0].block = AcarsBlock{'2', "N123A", static_cast<char>(kNak), "H1", '3', "M01A", "XX1234", "HELLO"};
  specs[1].block = AcarsBlock{'2', "G-EUPT", 'C', "_\x7f", '5', "S12B", "BA117", ""};
  specs[2].block = AcarsBlock{'2', ".......", static_cast<char>(kNak), "SQ", 'S', "", "", "02XSLHRLEGLL15128N00027W"};
  specs[3].block = AcarsBlock{'2', "D-AIMC", '4', "44", 'B', "", "", "TAB\tAND CR LF\r\nSECOND LINE"};
  specs[4].block = AcarsBlock{'E', "F-GSQA", static_cast<char>(kNak), "Q0", 'A', "", "", "ARINC MODE E"};
  specs[5].block = AcarsBlock{'2', "EI-DVM", static_cast<char>(kNak), "80", '9', "M45A", "EI0105",
                              "3N01 POSRPT 5330N00615W 1431 FL360"};
  specs[5].block.etb = true;
  return specs;
}

}  // namespace

TEST(KestrixEndToEnd, GeneratorRecordingOnFourChannels) {
  E2eWorkDir work("kestrix-e2e", kLabels);
  ScenarioConfig config;
  config.channelsHz = {130825000, 131125000, 131550000, 131725000};
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  config.carrierOffsetHz = 400.0;
  config.gapSeconds = 0.4;
  config.tailSeconds = 1.5;
  config.seed = 12;
  std::vector<MessageSpec> specs = fieldCoverageMessages();
  std::mt19937_64 rng(13);
  const auto random = randomMessages(16, rng);
  specs.insert(specs.end(), random.begin(), random.end());
  const Scenario scenario(config, specs);
  const std::string recording = work.file("generated.cu8");
  writeRecording(scenario, recording);

  const KestrixRun run = runKestrix(work, {recording, config.channelsHz, "standard", {}, scenario.durationSeconds()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Freq: " + mhz(scenario.centreHz()) + " MHz"), std::string::npos) << run.err;
  const auto printed = parseConsoleText(run.out);
  ASSERT_EQ(printed.size(), scenario.messages().size()) << run.out;
  for (std::size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(printed[i].id, i);
  // The recording is read as fast as the channel threads go, each at its own
  // pace: the order of sending holds on each channel.
  for (uint32_t hz : config.channelsHz) {
    std::vector<Shown> sentHere;
    for (const ScheduledMessage& sent : scenario.messages()) {
      if (sent.channelsHz[0] == hz) sentHere.push_back(shownOf(expectedFields(sent.spec.block), hz));
    }
    std::vector<PrintedMessage> printedHere;
    for (const PrintedMessage& p : printed) {
      if (p.freqMhz == mhz(hz)) printedHere.push_back(p);
    }
    ASSERT_EQ(printedHere.size(), sentHere.size()) << mhz(hz) << "\n" << run.out;
    for (std::size_t i = 0; i < printedHere.size(); ++i) {
      const Shown& want = sentHere[i];
      const PrintedMessage& got = printedHere[i];
      SCOPED_TRACE(mhz(hz) + " message " + std::to_string(i) + ": " + describe(got));
      EXPECT_EQ(got.source, "AIR");
      EXPECT_TRUE(want.matches(got)) << "sent " << want.freqMhz << " [" << want.addr << "] " << want.label << " "
                                     << escape(want.text);
      const auto label = kLabels.find(got.label);
      EXPECT_EQ(got.description, label == kLabels.end() ? "" : label->second);
    }
  }
}

// Every printed message also goes to the MQTT broker, one JSON object each,
// and both subscribers receive all of them.
TEST(KestrixEndToEnd, MqttSubscribersGetOneJsonObjectPerPrintedMessage) {
  MosquittoBroker broker;
  MqttTestSubscriber one(broker.port(), "acars/station", 0);
  MqttTestSubscriber two(broker.port(), "acars/station", 0);
  ASSERT_TRUE(one.waitSubscribed());
  ASSERT_TRUE(two.waitSubscribed());

  E2eWorkDir work("kestrix-mqtt-e2e", kLabels);
  ScenarioConfig config;
  config.channelsHz = {130825000, 131125000, 131550000};
  config.level = {SignalLevel::Kind::EbN0Db, 30.0};
  config.gapSeconds = 0.4;
  config.tailSeconds = 1.5;
  config.seed = 21;
  std::vector<MessageSpec> specs = fieldCoverageMessages();
  std::mt19937_64 rng(22);
  const auto random = randomMessages(9, rng);
  specs.insert(specs.end(), random.begin(), random.end());
  const Scenario scenario(config, specs);
  const std::string recording = work.file("mqtt.cu8");
  writeRecording(scenario, recording);

  const std::size_t count = scenario.messages().size();
  const KestrixRun run = runKestrix(
      work, {recording, config.channelsHz, "standard", {"--mqtt", broker.url("acars/station")}, scenario.durationSeconds()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto printed = parseConsoleText(run.out);
  ASSERT_EQ(printed.size(), count) << run.out;
  EXPECT_NE(run.out.find("/acars/station) connected\n"), std::string::npos) << run.out;

  // Label, block, mode and message number of each message, in no particular
  // order: the console and the feeds are served by different threads.
  std::multiset<std::string> shown;
  for (const auto& m : printed) shown.insert(m.label + "/" + m.blockid + "/" + m.mode + "/" + m.msgno);
  for (MqttTestSubscriber* subscriber : {&one, &two}) {
    ASSERT_TRUE(subscriber->waitForCount(count)) << subscriber->messages().size() << " of " << count;
    const auto all = subscriber->messages();
    EXPECT_EQ(all.size(), count);
    std::multiset<std::string> published;
    for (const auto& payload : all) {
      const auto object = nlohmann::json::parse(payload);
      ASSERT_TRUE(object.is_object()) << payload;
      EXPECT_EQ(object["app"]["name"], "kestrix") << payload;
      published.insert(object.value("label", "") + "/" + object.value("block_id", "") + "/" +
                       object.value("mode", "") + "/" + object.value("msgno", ""));
    }
    EXPECT_EQ(published, shown);
  }
}

// The 60 sample texts and 20 random blocks over 40 s on three channels, two of
// them adjacent, for four seeds fixed before any result was seen. A receiver of
// this design loses about 2 % of such blocks (loops that fail to lock within
// the pre-key, a leaked neighbour block just before); the threshold applies to
// all seeds together, and no seed may print a message that was never sent.
TEST(KestrixEndToEnd, SharedSynthesizerRecordings) {
  const fs::path shared = fs::path(Subprocess::sourcePath("..")) / "shared";
  const std::string synth = KX_E2E_ACARS_SYNTH;
  if (!fs::exists(shared / "tools" / "acars")) GTEST_SKIP() << "no shared tools at " << shared;
  ASSERT_TRUE(!synth.empty() && fs::exists(synth)) << "acars_synth was not built";
  std::size_t sentTotal = 0;
  std::size_t correctTotal = 0;
  for (const char* seed : {"21", "22", "23", "24"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    E2eWorkDir work("kestrix-e2e", kLabels);
    const std::string recording = work.file("synth.cu8");
    const std::string command = synth + " --freq 131.525,131.550,131.725 --input " +
                                (shared / "tools" / "acars" / "sample_messages.tsv").string() +
                                " --random 20 --duration 40 --ebn0 25 --exclusive 30 --seed " + seed +
                                " --output " + recording + " 2>" + work.file("synth.err");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<Shown> sent;
    for (const ExpectedMessage& e : readExpectedMessages(work.file("synth.expected.tsv"))) {
      sent.push_back({mhz(e.freqHz), e.mode, e.addr, e.ack, e.label, e.blockid, e.msgno, e.flightid, e.shownText()});
    }
    ASSERT_GE(sent.size(), 75u);

    const KestrixRun run = runKestrix(work, {recording, {131525000, 131550000, 131725000}, "standard", {}, 40.0});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<bool> used(sent.size(), false);
    std::size_t correct = 0;
    std::vector<PrintedMessage> extra;
    for (const PrintedMessage& p : parseConsoleText(run.out)) {
      bool found = false;
      for (std::size_t i = 0; i < sent.size() && !found; ++i) {
        if (!used[i] && sent[i].matches(p)) used[i] = found = true;
      }
      if (found) ++correct;
      else extra.push_back(p);
    }
    // The integrate-and-dump filter lets a strong block through to a channel
    // 25 kHz away: such a copy carries a sent message on the neighbouring
    // frequency. Anything else was never sent.
    for (const PrintedMessage& p : extra) {
      bool leaked = false;
      for (const Shown& s : sent) {
        leaked = leaked || (s.matches(p, false) && std::fabs(std::stod(s.freqMhz) - std::stod(p.freqMhz)) < 0.030);
      }
      EXPECT_TRUE(leaked) << "printed but never sent: " << describe(p);
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (!used[i]) std::printf("seed %s, not printed: %s [%s] %s %s\n", seed, sent[i].freqMhz.c_str(),
                                sent[i].addr.c_str(), sent[i].label.c_str(), escape(sent[i].text).c_str());
    }
    std::printf("seed %s: %zu of %zu blocks printed\n", seed, correct, sent.size());
    sentTotal += sent.size();
    correctTotal += correct;
  }
  const double rate = 100.0 * static_cast<double>(correctTotal) / static_cast<double>(sentTotal);
  std::printf("shared synthesizer recordings: %zu of %zu blocks printed (%.1f %%)\n", correctTotal, sentTotal, rate);
  EXPECT_GE(rate, 93.0);
}

// Which of the messages below each option lets through, by text.
struct FilterCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> shown;
};

class KestrixFilterTest : public ::testing::TestWithParam<FilterCase> {
 protected:
  static void SetUpTestSuite() {
    work_ = new E2eWorkDir("kestrix-e2e", kLabels);
    ScenarioConfig config;
    config.channelsHz = channels_;
    config.level = {SignalLevel::Kind::EbN0Db, 30.0};
    config.gapSeconds = 0.4;
    config.tailSeconds = 1.5;
    const char nak = static_cast<char>(kNak);
    std::vector<MessageSpec> specs(8);
    specs[0].block = AcarsBlock{'2', "N123A", nak, "H1", '1', "M01A", "XX1234", "TWIN"};
    specs[0].channelsHz = channels_;  // the same block on both channels at once
    specs[1].block = AcarsBlock{'2', "N123A", nak, "H1", 'B', "", "", "UPLINK"};
    // A mode above 'Z' keeps msgno and flight id in the text.
    specs[2].block = AcarsBlock{'a', "N123A", nak, "H1", '2', "M02A", "XX1234", "LOWER MODE"};
    specs[3].block = AcarsBlock{'2', "N123A", nak, "SQ", '3', "M03A", "XX1234", "SQ LABEL"};
    specs[4].block = AcarsBlock{'2', "N123A", nak, "Sq", '4', "M04A", "XX1234", "Sq LABEL"};
    specs[5].block = AcarsBlock{'2', "N123A", nak, "H1", '5', "M05A", "XX1234", ""};
    specs[6].block = AcarsBlock{'2', "N123A", nak, "H1", '6', "M06A", "XX1234", " "};
    specs[7].block = AcarsBlock{'2', "N123A", nak, "H1", '7', "M07A", "XX1234", "PLAIN"};
    scenario_ = new Scenario(config, specs);
    writeRecording(*scenario_, work_->file("filters.cu8"));
  }
  static void TearDownTestSuite() {
    delete scenario_;
    delete work_;
  }
  static inline const std::vector<uint32_t> channels_ = {131550000, 131725000};
  static inline E2eWorkDir* work_ = nullptr;
  static inline Scenario* scenario_ = nullptr;
};

TEST_P(KestrixFilterTest, PrintsExactlyTheseMessages) {
  const KestrixRun run =
      runKestrix(*work_, {work_->file("filters.cu8"), channels_, "standard", GetParam().options,
                          scenario_->durationSeconds()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> texts;
  std::vector<std::string> twinTimes;
  for (const PrintedMessage& p : parseConsoleText(run.out)) {
    if (p.text == "TWIN") {
      twinTimes.push_back(p.time);
      if (twinTimes.size() > 1) continue;
    }
    texts.push_back(p.text);
  }
  // The channel threads deliver at their own pace: which messages, not their order.
  std::multiset<std::string> expected(GetParam().shown.begin(), GetParam().shown.end());
  EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()), expected) << run.out;
  // The duplicate filter works per second: a second copy is only allowed when
  // the two channels decoded it on either side of a second boundary.
  ASSERT_FALSE(twinTimes.empty());
  if (twinTimes.size() == 2) {
    EXPECT_NE(twinTimes[0].substr(0, 20), twinTimes[1].substr(0, 20)) << "printed twice within one second";
  }
  EXPECT_LE(twinTimes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Options, KestrixFilterTest,
    ::testing::Values(
        FilterCase{"NoOption", {}, {"TWIN", "UPLINK", "M02AXX1234LOWER MODE", "SQ LABEL", "Sq LABEL", "", " ", "PLAIN"}},
        FilterCase{"NoUplink", {"--no-uplink"}, {"TWIN", "SQ LABEL", "Sq LABEL", "", " ", "PLAIN"}},
        FilterCase{"NoSq", {"--no-sq"}, {"TWIN", "UPLINK", "M02AXX1234LOWER MODE", "Sq LABEL", "", " ", "PLAIN"}},
        FilterCase{"NoEmpty", {"--no-empty"}, {"TWIN", "UPLINK", "M02AXX1234LOWER MODE", "SQ LABEL", "Sq LABEL", " ", "PLAIN"}}),
    [](const auto& info) { return std::string(info.param.name); });
