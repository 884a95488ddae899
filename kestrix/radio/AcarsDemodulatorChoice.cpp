/*
 * Maps the demodulator choice to and from its command-line name and builds the matching decoder
 * and channel for one frequency. Each decoder gets its frequency and that frequency's block-check
 * failure counter from the default metrics registry before a channel takes it over. The overload
 * that takes a sink builds the decoder with the same kind it gives the channel, so the two always
 * agree. Any kind other than Standard is treated as coherent throughout.
 */
#include "AcarsDemodulatorChoice.h"

#include <istream>
#include <ostream>

#include "AcarsBasebandChannel.h"
#include "AcarsChannelMetrics.h"
#include "AcarsChannel.h"
#include "AcarsSignalDecoder.h"
#include "CoherentAcarsDecoder.h"

const char* acarsDemodulatorName(AcarsDemodulator kind) {
  return kind == AcarsDemodulator::Standard ? "standard" : "coherent";
}

std::optional<AcarsDemodulator> parseAcarsDemodulator(const std::string& name) {
  if (name == "standard") return AcarsDemodulator::Standard;
  if (name == "coherent") return AcarsDemodulator::Coherent;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, AcarsDemodulator kind) { return out << acarsDemodulatorName(kind); }

// Reads one whitespace-delimited word; an unknown word sets failbit and leaves `kind` as it was.
std::istream& operator>>(std::istream& in, AcarsDemodulator& kind) {
  std::string name;
  in >> name;
  if (const auto parsed = parseAcarsDemodulator(name)) {
    kind = *parsed;
  } else {
    in.setstate(std::ios::failbit);
  }
  return in;
}

// Both paths get the same setup, so a new setting added for one decoder type has to be added in
// both branches.
std::unique_ptr<SdrDecoder> makeAcarsDecoder(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink) {
  if (kind == AcarsDemodulator::Standard) {
    auto decoder = std::make_unique<AcarsSignalDecoder>(sink);
    decoder->setFrequency(frequencyHz);
    decoder->setCrcFailureCounter(&acarsCrcFailureCounter(frequencyHz));
    return decoder;
  }
  auto decoder = std::make_unique<CoherentAcarsDecoder>(sink);
  decoder->setFrequency(frequencyHz);
  decoder->setCrcFailureCounter(&acarsCrcFailureCounter(frequencyHz));
  return decoder;
}

// The decoder is not checked against `kind`: the caller must pass one built for the same path,
// since the standard channel feeds an envelope at 10 kS/s and the coherent one a complex baseband
// at 25 kS/s.
std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz,
                                             std::unique_ptr<SdrDecoder> decoder) {
  if (kind == AcarsDemodulator::Standard) return std::make_unique<AcarsChannel>(frequencyHz, std::move(decoder));
  return std::make_unique<AcarsBasebandChannel>(frequencyHz, std::move(decoder));
}

std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink) {
  return makeAcarsChannel(kind, frequencyHz, makeAcarsDecoder(kind, frequencyHz, sink));
}
