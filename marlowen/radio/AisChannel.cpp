/*
 * Routes one AIS channel's samples through either the AisFrontEnd path or an owned
 * AisCoherentDemodulator; the choice is fixed at construction by whether coherent_ is set. tune
 * gives both paths the same oscillator step. After each processSamples call, the CRC-failure total
 * and noise floor of whichever path ran are pushed to the decoder's metrics.
 */
#include "AisChannel.h"

#include <limits>
#include <optional>

AisChannel::AisChannel(uint32_t frequencyHz, std::unique_ptr<AisSignalDecoder> decoder, AisDemodulator demodulator)
    : SdrChannel(frequencyHz, std::move(decoder)),
      aisDecoder_(static_cast<AisSignalDecoder*>(this->decoder())),
      frontEnd_(aisDecoder_) {
  if (demodulator == AisDemodulator::kCoherent) {
    coherent_ = std::make_unique<AisCoherentDemodulator>(aisDecoder_->channel());
    AisSignalDecoder* target = aisDecoder_;
    const AisCoherentDemodulator* source = coherent_.get();
    coherent_->setSentenceCallback(
        [target, source](const char* sentence) {
          target->metrics().publishLevels(source->messageLevelDb(), source->noiseFloorDb());
          target->deliverSentence(sentence, source->messageLevelDb());
        });
  }
}

float AisChannel::noiseFloorDb() const {
  return coherent_ ? coherent_->noiseFloorDb() : std::numeric_limits<float>::quiet_NaN();
}

void AisChannel::tune(uint32_t centreHz, uint32_t sampleRateHz) {
  const float increment = AisFrontEnd::phaseIncrement(frequencyHz(), centreHz, sampleRateHz);
  frontEnd_.setPhaseIncrement(increment);
  if (coherent_) coherent_->setPhaseIncrement(increment);
}

void AisChannel::processSamples(const float* values, std::size_t count) {
  if (coherent_) {
    coherent_->process(values, count);
    // A running total goes in; AisChannelMetrics adds only what is new since the last call.
    aisDecoder_->metrics().publishCrcFailures(coherent_->framesLost());
    // nullopt leaves the signal gauge alone, because signal levels are published per sentence in
    // the callback above.
    aisDecoder_->metrics().publishLevels(std::nullopt, coherent_->noiseFloorDb());
  } else {
    frontEnd_.process(values, count);
    aisDecoder_->metrics().publishCrcFailures(aisDecoder_->receiver().frames().crcFailures());
  }
}
