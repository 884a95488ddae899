/*
 * Drives the standard path one envelope sample at a time: every sample feeds the level meter, the
 * MSK demodulator shifts bits into the block decoder's register, and each completed block is
 * delivered with its level and the noise floor. The block decoder holds a pointer to demodulator_,
 * which is declared, and so constructed, before it.
 */
#include "AcarsSignalDecoder.h"

AcarsSignalDecoder::AcarsSignalDecoder(MessageSink* sink) : blocks_(&demodulator_), sink_(sink) {}

void AcarsSignalDecoder::consume(const float* samples, unsigned count) {
  // The demodulator writes each bit straight into the block decoder's register, which onBit() then
  // reads.
  uint8_t& reg = blocks_.shiftRegister();
  for (unsigned i = 0; i < count; ++i) {
    level_.addMagnitude(samples[i]);
    if (!demodulator_.step(samples[i], reg)) continue;
    ++bits_;
    if (blocks_.onBit()) deliver();
  }
}

void AcarsSignalDecoder::deliver() {
  messages_.fetch_add(1, std::memory_order_relaxed);
  const Message& block = blocks_.message();
  AcarsBlockDecoder::Reception reception;
  reception.frequencyHz = frequencyHz_;
  // The level is measured over the duration of the block just decoded.
  reception.levelDb = level_.levelDb(AcarsBlockDecoder::blockSeconds(block));
  reception.noiseFloorDb = level_.noiseFloorDb();
  AcarsBlockDecoder::deliverRadioBlock(block, reception, sink_);
}
