#include "AisChannel.h"

AisChannel::AisChannel(uint32_t frequencyHz, std::unique_ptr<AisSignalDecoder> decoder)
    : SdrChannel(frequencyHz, std::move(decoder)),
      aisDecoder_(static_cast<AisSignalDecoder*>(this->decoder())),
      frontEnd_(aisDecoder_) {}

void AisChannel::tune(uint32_t centreHz, uint32_t sampleRateHz) {
  frontEnd_.setPhaseIncrement(AisFrontEnd::phaseIncrement(frequencyHz(), centreHz, sampleRateHz));
}

void AisChannel::processSamples(const float* values, std::size_t count) { frontEnd_.process(values, count); }
