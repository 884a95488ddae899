#include "CoherentAcarsDecoder.h"

#include <algorithm>

#include "AcarsBlockDecoder.h"

CoherentAcarsDecoder::CoherentAcarsDecoder(MessageSink* sink) : demodulator_(this), sink_(sink) {}

void CoherentAcarsDecoder::consume(const float* samples, unsigned count) {
  const std::size_t complexCount = count / 2;
  for (std::size_t done = 0; done < complexCount;) {
    const std::size_t n = std::min(kChunk, complexCount - done);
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
  if (blockOpen_ && crcFailures_ != nullptr) crcFailures_->increment();
  blockOpen_ = false;
}

bool CoherentAcarsDecoder::onBit(unsigned bit, float reliability) {
  ++bits_;
  switch (blocks_.pushBit(bit, reliability)) {
    case CorrectingBlockDecoder::Step::More:
      return true;
    case CorrectingBlockDecoder::Step::Complete:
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
  ++messages_;
  correctedBits_ += static_cast<uint64_t>(blocks_.correctedBits());
  AcarsBlockDecoder::deliverRadioBlock(blocks_.message(), frequencyHz_, sink_);
}
