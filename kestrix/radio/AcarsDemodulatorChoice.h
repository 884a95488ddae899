#pragma once
// The two ACARS receive paths and the channel that feeds each.
//
//   standard  AcarsChannel (integrate-and-dump envelope, 10 kS/s) →
//             AcarsSignalDecoder (MskDemodulator, AcarsBlockDecoder)
//   coherent  AcarsBasebandChannel (filtered complex baseband, 25 kS/s) →
//             CoherentAcarsDecoder (coherent AM and MSK detection, block
//             check with bit-error correction)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MessageSink.h"
#include "SdrChannel.h"

enum class AcarsDemodulator { Standard, Coherent };

// The default of kestrix's --demodulator.
constexpr AcarsDemodulator kDefaultAcarsDemodulator = AcarsDemodulator::Standard;

// "standard" / "coherent".
const char* acarsDemodulatorName(AcarsDemodulator kind);
std::optional<AcarsDemodulator> parseAcarsDemodulator(const std::string& name);

// One channel at `frequencyHz` with its decoder, delivering to `sink`.
std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink);
