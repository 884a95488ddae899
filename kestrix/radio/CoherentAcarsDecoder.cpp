#include "CoherentAcarsDecoder.h"

#include <algorithm>
#include <chrono>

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

void CoherentAcarsDecoder::onSync() { blocks_.start(); }

bool CoherentAcarsDecoder::onBit(unsigned bit, float reliability) {
  ++bits_;
  switch (blocks_.pushBit(bit, reliability)) {
    case CorrectingBlockDecoder::Step::More:
      return true;
    case CorrectingBlockDecoder::Step::Complete:
      deliver();
      return false;
    case CorrectingBlockDecoder::Step::GiveUp:
      return false;
  }
  return false;
}

void CoherentAcarsDecoder::onLoss() {}

void CoherentAcarsDecoder::deliver() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  Message message = blocks_.message();
  message.freq = static_cast<int32_t>(frequencyHz_);
  message.source = 0;
  AcarsBlockDecoder::setDerivedFields(message);
  ++messages_;
  correctedBits_ += static_cast<uint64_t>(blocks_.correctedBits());
  if (sink_ != nullptr) sink_->processMessage(static_cast<uint32_t>(seconds), message);
}
