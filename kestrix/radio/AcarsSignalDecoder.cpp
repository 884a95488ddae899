#include "AcarsSignalDecoder.h"

#include <chrono>

AcarsSignalDecoder::AcarsSignalDecoder(MessageSink* sink) : blocks_(&demodulator_), sink_(sink) {}

void AcarsSignalDecoder::consume(const float* samples, unsigned count) {
  uint8_t& reg = blocks_.shiftRegister();
  for (unsigned i = 0; i < count; ++i) {
    if (!demodulator_.step(samples[i], reg)) continue;
    ++bits_;
    if (blocks_.onBit()) deliver();
  }
}

void AcarsSignalDecoder::deliver() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  Message message = blocks_.message();
  message.freq = static_cast<int32_t>(frequencyHz_);
  message.source = 0;
  AcarsBlockDecoder::setDerivedFields(message);
  ++messages_;
  if (sink_ != nullptr) sink_->processMessage(static_cast<uint32_t>(seconds), message);
}
