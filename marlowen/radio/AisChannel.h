#pragma once
// One AIS channel of the SDR device: the device's thread and locking come from
// SdrChannel, the signal path from AisFrontEnd, the decoding from the owned
// AisSignalDecoder (reached through a typed pointer so the 16-bit samples go
// straight to it).

#include "AisFrontEnd.h"
#include "AisSignalDecoder.h"
#include "SdrChannel.h"

#include <cstdint>
#include <memory>

class AisChannel : public SdrChannel {
 public:
  AisChannel(uint32_t frequencyHz, std::unique_ptr<AisSignalDecoder> decoder);

  // Sets the oscillator step for the device's centre frequency at this moment.
  void tune(uint32_t centreHz, uint32_t sampleRateHz) override;
  void processSamples(const float* values, std::size_t count) override;

  AisSignalDecoder* aisDecoder() const { return aisDecoder_; }
  float phaseIncrement() const { return frontEnd_.phaseIncrement(); }

 private:
  AisSignalDecoder* aisDecoder_;  // owned by SdrChannel
  AisFrontEnd frontEnd_;
};
