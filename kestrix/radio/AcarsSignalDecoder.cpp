#include "AcarsSignalDecoder.h"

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
  ++messages_;
  AcarsBlockDecoder::deliverRadioBlock(blocks_.message(), frequencyHz_, sink_);
}
