#pragma once
// One AIS channel of the SDR device: the device's thread and locking come from
// SdrChannel. With the standard demodulator the signal path is AisFrontEnd and
// the decoding the owned AisSignalDecoder (reached through a typed pointer so
// the 16-bit samples go straight to it); with the coherent one,
// AisCoherentDemodulator takes the I/Q samples and hands its sentences to the
// same AisSignalDecoder's outputs.

#include "AisCoherentDemodulator.h"
#include "AisDemodulator.h"
#include "AisFrontEnd.h"
#include "AisSignalDecoder.h"
#include "SdrChannel.h"

#include <cstdint>
#include <memory>

class AisChannel : public SdrChannel {
 public:
  AisChannel(uint32_t frequencyHz, std::unique_ptr<AisSignalDecoder> decoder,
             AisDemodulator demodulator = AisDemodulator::kStandard);

  // Sets the oscillator step for the device's centre frequency at this moment.
  void tune(uint32_t centreHz, uint32_t sampleRateHz) override;
  void processSamples(const float* values, std::size_t count) override;

  AisSignalDecoder* aisDecoder() const { return aisDecoder_; }
  float phaseIncrement() const { return frontEnd_.phaseIncrement(); }
  // The channel's noise floor in dB relative to full scale (see
  // AisCoherentDemodulator::noiseFloorDb); NaN with the standard
  // demodulator, which does not measure it. Safe to call from any thread.
  float noiseFloorDb() const;
  AisDemodulator demodulator() const { return coherent_ ? AisDemodulator::kCoherent : AisDemodulator::kStandard; }

 private:
  AisSignalDecoder* aisDecoder_;  // owned by SdrChannel
  AisFrontEnd frontEnd_;
  std::unique_ptr<AisCoherentDemodulator> coherent_;  // only with the coherent demodulator
};
