#pragma once
// The two ACARS receive paths and the channel that feeds each.
//
//   standard  AcarsChannel (integrate-and-dump envelope, 10 kS/s) →
//             AcarsSignalDecoder (MskDemodulator, AcarsBlockDecoder)
//   coherent  AcarsBasebandChannel (filtered complex baseband, 25 kS/s) →
//             CoherentAcarsDecoder (coherent AM and MSK detection, block
//             check with bit-error correction)

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "MessageSink.h"
#include "SdrChannel.h"
#include "SdrDecoder.h"

enum class AcarsDemodulator { Standard, Coherent };

// The default of kestrix's --demodulator.
constexpr AcarsDemodulator kDefaultAcarsDemodulator = AcarsDemodulator::Coherent;

// "standard" / "coherent".
const char* acarsDemodulatorName(AcarsDemodulator kind);
std::optional<AcarsDemodulator> parseAcarsDemodulator(const std::string& name);
// The name, and back (a bad name sets failbit): for command-line parsers.
std::ostream& operator<<(std::ostream& out, AcarsDemodulator kind);
std::istream& operator>>(std::istream& in, AcarsDemodulator& kind);

// The decoder of one channel at `frequencyHz`, delivering to `sink`.
std::unique_ptr<SdrDecoder> makeAcarsDecoder(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink);
// The channel that feeds that decoder.
std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz,
                                             std::unique_ptr<SdrDecoder> decoder);
// Both.
std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink);
