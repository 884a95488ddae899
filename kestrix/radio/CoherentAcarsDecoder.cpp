/*
 * Runs interleaved I/Q through the level meter, the coherent AM detector and the MSK demodulator,
 * one chunk at a time. The demodulator calls back onSync, onBit and onLoss, which start, feed and
 * end the block decoder. A complete block is delivered to the sink with its frequency, level,
 * corrected bits and noise floor. Any block left unfinished counts once as a failed check.
 * blockOpen_ carries that state between the callbacks.
 */
#include "CoherentAcarsDecoder.h"

#include <algorithm>

#include "AcarsBlockDecoder.h"

CoherentAcarsDecoder::CoherentAcarsDecoder(MessageSink* sink) : demodulator_(this), sink_(sink) {}

void CoherentAcarsDecoder::consume(const float* samples, unsigned count) {
  // An odd float count drops its last, unpaired value.
  const std::size_t complexCount = count / 2;
  for (std::size_t done = 0; done < complexCount;) {
    // Chunks are capped at kChunk so they fit audio_ and carrier_: 1,200 complex samples go
    // through as 512, 512 and 176.
    const std::size_t n = std::min(kChunk, complexCount - done);
    level_.addComplex(samples + 2 * done, n);
    am_.process(samples + 2 * done, n, audio_.data(), carrier_.data());
    demodulator_.process(audio_.data(), carrier_.data(), n);
    done += n;
  }
}

void CoherentAcarsDecoder::onSync() {
  countFailedBlock();  // a new sync ends a block that was still open
  blockOpen_ = true;
  blocks_.start();
}

void CoherentAcarsDecoder::countFailedBlock() {
  // Clearing the flag means a block is counted at most once, whichever of give-up, loss or a new
  // sync ends it.
  if (blockOpen_) failures_.count();
  blockOpen_ = false;
}

bool CoherentAcarsDecoder::onBit(unsigned bit, float reliability) {
  ++bits_;
  switch (blocks_.pushBit(bit, reliability)) {
    case CorrectingBlockDecoder::Step::More:
      return true;
    case CorrectingBlockDecoder::Step::Complete:
      // Cleared before delivery so the next sync does not count this good block as failed;
      // returning false ends tracking.
      blockOpen_ = false;
      deliver();
      return false;
    case CorrectingBlockDecoder::Step::GiveUp:
      countFailedBlock();
      return false;
  }
  return false;
}

void CoherentAcarsDecoder::onLoss() { countFailedBlock(); }

void CoherentAcarsDecoder::deliver() {
  messages_.fetch_add(1, std::memory_order_relaxed);
  correctedBits_ += static_cast<uint64_t>(blocks_.correctedBits());
  const Message& block = blocks_.message();
  AcarsBlockDecoder::Reception reception;
  reception.frequencyHz = frequencyHz_;
  reception.levelDb = level_.levelDb(AcarsBlockDecoder::blockSeconds(block));
  reception.correctedBits = blocks_.correctedBits();
  reception.noiseFloorDb = level_.noiseFloorDb();
  AcarsBlockDecoder::deliverRadioBlock(block, reception, sink_);
}
