#include "AisSignalDecoder.h"

#include "Log.h"

#include <algorithm>
#include <sstream>
#include <string>

AisSignalDecoder::AisSignalDecoder(char channel, bool verbose)
    : channel_(channel), receiver_(receiverCreate(channel, this, verbose)), verbose_(verbose) {
  receiverSetCallbacks(receiver_.get(), &AisSignalDecoder::onSentence, &AisSignalDecoder::onLevel);
  converted_.reserve(AisFrontEnd::kBlockSize);
}

AisSignalDecoder::~AisSignalDecoder() {
  if (verbose_) {
    const AisFrameDecoder& frames = *receiver_->decoder;
    std::ostringstream text;
    text << "Channel " << channel_ << " frames " << frames.framesAccepted << " CRC failures " << frames.crcFailures
         << " framing failures " << frames.framingFailures;
    writeLog(INFO, text.str());
  }
}

void AisSignalDecoder::consume(const float* samples, unsigned count) {
  while (count > 0) {
    const unsigned chunk = std::min<unsigned>(count, AisFrontEnd::kBlockSize);
    converted_.resize(chunk);
    for (unsigned i = 0; i < chunk; ++i) {
      const float clamped = std::clamp(samples[i], -32768.0f, 32767.0f);
      converted_[i] = clamped == clamped ? static_cast<int16_t>(clamped) : int16_t{0};  // NaN gives 0
    }
    receiverRun(receiver_.get(), converted_.data(), static_cast<int>(chunk));
    samples += chunk;
    count -= chunk;
  }
}

void AisSignalDecoder::consumeSamples(const int16_t* samples, unsigned count) {
  while (count > 0) {
    const unsigned chunk = std::min<unsigned>(count, kAisMaxBlock);
    receiverRun(receiver_.get(), samples, static_cast<int>(chunk));
    samples += chunk;
    count -= chunk;
  }
}

void AisSignalDecoder::onSentence(void* user, const char* sentence) {
  auto* self = static_cast<AisSignalDecoder*>(user);
  if (!self->outputs_.empty()) {
    const std::string line = std::string(sentence) + "\r\n";
    for (const LineOutput& output : self->outputs_) output(line);
  }
  if (self->console_) writeLog(INFO, sentence);
}

void AisSignalDecoder::onLevel(void*, char channel, float level, float gain) {
  std::ostringstream text;
  text << "Channel " << channel << " Level " << level << " Gain " << gain;
  writeLog(INFO, text.str());
}
