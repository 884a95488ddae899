#pragma once
// The two receive chains of an AIS channel.
//
// kStandard: AisFrontEnd (mixing, integrate-and-dump, FM discriminator) and
// AisReceiver (Gaussian filter, zero-crossing clock, NRZI, framing).
// kCoherent: AisCoherentDemodulator (matched filter, carrier frequency and
// phase estimation, coherent detection at every sample phase of a bit).

#include <string>

enum class AisDemodulator { kStandard, kCoherent };

// "standard" or "coherent"; false for anything else.
inline bool parseAisDemodulator(const std::string& text, AisDemodulator& demodulator) {
  if (text == "standard") {
    demodulator = AisDemodulator::kStandard;
    return true;
  }
  if (text == "coherent") {
    demodulator = AisDemodulator::kCoherent;
    return true;
  }
  return false;
}

inline const char* aisDemodulatorName(AisDemodulator demodulator) {
  return demodulator == AisDemodulator::kCoherent ? "coherent" : "standard";
}
