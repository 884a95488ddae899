#include "AisChannel.h"

AisChannel::AisChannel(uint32_t frequencyHz, std::unique_ptr<AisSignalDecoder> decoder, AisDemodulator demodulator)
    : SdrChannel(frequencyHz, std::move(decoder)),
      aisDecoder_(static_cast<AisSignalDecoder*>(this->decoder())),
      frontEnd_(aisDecoder_) {
  if (demodulator == AisDemodulator::kCoherent) {
    AisSignalDecoder* target = aisDecoder_;
    coherent_ = std::make_unique<AisCoherentDemodulator>(
        aisDecoder_->channel(), [target](const char* sentence) { target->deliverSentence(sentence); });
  }
}

void AisChannel::tune(uint32_t centreHz, uint32_t sampleRateHz) {
  const float increment = AisFrontEnd::phaseIncrement(frequencyHz(), centreHz, sampleRateHz);
  frontEnd_.setPhaseIncrement(increment);
  if (coherent_) coherent_->setPhaseIncrement(increment);
}

void AisChannel::processSamples(const float* values, std::size_t count) {
  if (coherent_) {
    coherent_->process(values, count);
    aisDecoder_->metrics().publishCrcFailures(coherent_->framesLost());
  } else {
    frontEnd_.process(values, count);
    aisDecoder_->metrics().publishCrcFailures(aisDecoder_->receiver().frames().crcFailures());
  }
}
