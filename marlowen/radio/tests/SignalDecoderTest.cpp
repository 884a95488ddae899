// AisSignalDecoder: sentences to the line and sentence outputs and the console log, level reports.
#include "AisFrontEnd.h"
#include "AisSignalDecoder.h"
#include "AisSignalGenerator.h"
#include "DemoMessages.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One burst on channel A, run through the front end into the decoder.
void receiveOneBurst(AisSignalDecoder& decoder, const AisBits& message) {
  AisGenConfig config;
  config.snrDb = 40.0;
  config.jitterBits = 0.0;
  AisSignalGenerator generator(config);
  generator.addSilence(0.3);
  generator.addBurst(message, 'A');
  generator.addSilence(0.3);
  const auto bytes = generator.render();
  std::vector<float> values(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) values[i] = static_cast<float>(bytes[i]) - 128.0f;
  // The decoder is the front end's sink, so samples go from the front end through the decoder into
  // its receiver.
  AisFrontEnd frontEnd(&decoder);
  frontEnd.setPhaseIncrement(AisFrontEnd::phaseIncrement(161975000, 162000000, 288000));
  frontEnd.process(values.data(), values.size());
}

TEST(SignalDecoderTest, SentencesAreLoggedAtInfoUnlessTheConsoleIsOff) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  const std::string sentence = encodeSentences(message, 'A', 0)[0];
  // Each pass uses a new decoder and a new log capture, so the counts do not carry over between
  // passes.
  for (bool console : {true, false}) {
    LogCapture log{INFO};
    AisSignalDecoder decoder('A', false);
    decoder.setConsole(console);
    receiveOneBurst(decoder, message);
    EXPECT_EQ(decoder.receiver().frames().framesAccepted(), 1u);
    // The exact "INFO" line is matched once; no level line appears because the decoder is not
    // verbose.
    EXPECT_EQ(log.count("INFO     " + sentence + "\n"), console ? 1u : 0u) << log.text();
    EXPECT_EQ(log.count("Channel A Level"), 0u);
  }
}

TEST(SignalDecoderTest, LineOutputsGetEachSentenceWithCrLfInTheOrderAddedBeforeTheConsole) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  const std::string sentence = encodeSentences(message, 'A', 0)[0];
  LogCapture log{INFO};
  std::vector<std::string> lines;
  AisSignalDecoder decoder('A', false);
  decoder.addLineOutput([&](const std::string& line) {
    lines.push_back("first " + line);
    // Inside the first output the log does not yet hold the sentence, which shows that line
    // outputs run before the console log.
    EXPECT_EQ(log.count(sentence), 0u);
  });
  decoder.addLineOutput([&](const std::string& line) { lines.push_back("second " + line); });
  receiveOneBurst(decoder, message);
  // Each output gets the sentence with CR LF added, called in the order the outputs were added.
  EXPECT_EQ(lines, (std::vector<std::string>{"first " + sentence + "\r\n", "second " + sentence + "\r\n"}));
  EXPECT_EQ(log.count("INFO     " + sentence + "\n"), 1u) << log.text();
}

// Sentence outputs get the line, the channel and the level handed in, in one
// order with the line outputs; the standard chain's own sentences carry NaN.
TEST(SignalDecoderTest, SentenceOutputsGetChannelAndLevelInOneOrderWithLineOutputs) {
  const AisBits message = positionReport(1, 244123456, 4.4, 51.9, 12.3, 87.5);
  const std::string sentence = encodeSentences(message, 'B', 0)[0];
  LogCapture log{INFO};
  std::vector<std::string> order;
  std::vector<AisSentence> got;
  AisSignalDecoder decoder('B', false);
  decoder.addSentenceOutput([&](const AisSentence& s) {
    order.push_back("sentence");
    got.push_back(s);
  });
  decoder.addLineOutput([&](const std::string& line) { order.push_back("line " + line); });
  // A sentence handed in directly keeps the level it was given.
  decoder.deliverSentence(sentence.c_str(), -17.5f);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, sentence + "\r\n");
  EXPECT_EQ(got[0].channel, 'B');
  EXPECT_FLOAT_EQ(got[0].levelDb, -17.5f);
  // The sentence output was added first and is called first, so both kinds of output share one
  // order of addition.
  EXPECT_EQ(order, (std::vector<std::string>{"sentence", "line " + sentence + "\r\n"}));

  receiveOneBurst(decoder, message);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].line, sentence + "\r\n");
  // A sentence from the burst arrives without a level, so levelDb is NaN.
  EXPECT_TRUE(std::isnan(got[1].levelDb));
}

// Every read gives the same second, so at most one level report is made.
int64_t fixedClock() { return 1234; }

TEST(SignalDecoderTest, VerboseReportsLevelAndGainOncePerSecond) {
  LogCapture log{INFO};
  {
    AisSignalDecoder decoder('B', true);
    decoder.receiver().setClock(fixedClock);
    std::vector<float> block(4096, 0.0f);
    // 16384 is 50 % of full scale, inside the band.
    block[7] = 16384.0f;
    decoder.consume(block.data(), 4096);  // level 50 %: gain stays 1
    decoder.consume(block.data(), 4096);  // same second: no report
    EXPECT_EQ(log.count("INFO     Channel B Level 50 Gain 1\n"), 1u) << log.text();
  }
  // Frame statistics when the decoder goes away.
  EXPECT_EQ(log.count("INFO     Channel B frames 0 CRC failures 0 framing failures 0\n"), 1u) << log.text();
}

TEST(SignalDecoderTest, FloatSamplesAreTruncatedAndClampedTo16Bits) {
  AisSignalDecoder decoder('A', false);
  decoder.receiver().setClock(fixedClock);
  std::vector<float> block(4096, 0.0f);
  // Consume truncates each float and clamps it to the int16 range; 32,767 is above 75 %, so the
  // gain falls to 0.99.
  block[0] = 1e9f;  // clamps to 32,767: 100 % of full scale, the gain shrinks
  decoder.consume(block.data(), 4096);
  EXPECT_FLOAT_EQ(decoder.receiver().gain(), 0.99f);
}

}  // namespace
