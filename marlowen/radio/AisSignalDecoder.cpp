/*
 * Converts float samples to 16 bits in chunks of up to 4,096, or takes the front end's blocks as
 * they are, and runs the receiver over them. Each sentence, from the receiver with a NaN level or
 * from deliverSentence, is counted in the metrics, handed with its line ending to every output in
 * the order added, then logged when the console is on.
 */
#include "AisSignalDecoder.h"

#include "Log.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

namespace {

void logLevel(char channel, float level, float gain) {
  std::ostringstream text;
  text << "Channel " << channel << " Level " << level << " Gain " << gain;
  writeLog(INFO, text.str());
}

}  // namespace

AisSignalDecoder::AisSignalDecoder(char channel, bool verbose)
    : channel_(channel), receiver_(channel, verbose), verbose_(verbose), metrics_(channel) {
  // Level reports go straight to the log; the receiver sends them only when verbose.
  receiver_.setCallbacks(
      [this](const char* sentence) { onSentence(sentence, std::numeric_limits<float>::quiet_NaN()); }, logLevel);
}

AisSignalDecoder::~AisSignalDecoder() {
  if (verbose_) {
    const AisFrameDecoder& frames = receiver_.frames();
    std::ostringstream text;
    text << "Channel " << channel_ << " frames " << frames.framesAccepted() << " CRC failures "
         << frames.crcFailures() << " framing failures " << frames.framingFailures();
    writeLog(INFO, text.str());
  }
}

void AisSignalDecoder::consume(const float* samples, unsigned count) {
  while (count > 0) {
    const unsigned chunk = std::min<unsigned>(count, AisFrontEnd::kBlockSize);
    for (unsigned i = 0; i < chunk; ++i) {
      const float clamped = std::clamp(samples[i], -32768.0f, 32767.0f);
      // A NaN passes std::clamp unchanged and fails the self-comparison; other values truncate
      // toward zero, so −3.9 gives −3.
      converted_[i] = clamped == clamped ? static_cast<int16_t>(clamped) : int16_t{0};  // NaN gives 0
    }
    receiver_.process(converted_.data(), chunk);
    samples += chunk;
    count -= chunk;
  }
}

void AisSignalDecoder::consumeSamples(const int16_t* samples, unsigned count) {
  receiver_.process(samples, count);
}

void AisSignalDecoder::addLineOutput(LineOutput output) {
  // Line outputs join the one list of sentence outputs, which keeps both kinds in the order added.
  outputs_.push_back([output = std::move(output)](const AisSentence& sentence) { output(sentence.line); });
}

void AisSignalDecoder::deliverSentence(const char* sentence, float levelDb) { onSentence(sentence, levelDb); }

void AisSignalDecoder::onSentence(const char* sentence, float levelDb) {
  metrics_.countSentence(sentence);
  if (!outputs_.empty()) {
    const AisSentence out{std::string(sentence) + "\r\n", channel_, levelDb};
    for (const SentenceOutput& output : outputs_) output(out);
  }
  if (console_) writeLog(INFO, sentence);
}
