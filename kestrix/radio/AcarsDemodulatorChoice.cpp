#include "AcarsDemodulatorChoice.h"

#include "AcarsBasebandChannel.h"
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

std::unique_ptr<SdrChannel> makeAcarsChannel(AcarsDemodulator kind, uint32_t frequencyHz, MessageSink* sink) {
  if (kind == AcarsDemodulator::Standard) {
    auto decoder = std::make_unique<AcarsSignalDecoder>(sink);
    decoder->setFrequency(frequencyHz);
    return std::make_unique<AcarsChannel>(frequencyHz, std::move(decoder));
  }
  auto decoder = std::make_unique<CoherentAcarsDecoder>(sink);
  decoder->setFrequency(frequencyHz);
  return std::make_unique<AcarsBasebandChannel>(frequencyHz, std::move(decoder));
}
