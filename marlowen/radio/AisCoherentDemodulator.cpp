#include "AisCoherentDemodulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace ais_coherent;

AisCoherentDemodulator::Branch::Branch(char channel)
    : frames(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit) {}

void AisCoherentDemodulator::Branch::restartFraming() {
  frames.reset();
  sign1 = 0;
  sign2 = 0;
  recentSigns = 0;
  softStartErrors = -1;
  softStartBit = 0;
}

AisCoherentDemodulator::AisCoherentDemodulator(char channel, AisFrameDecoder::SentenceCallback onSentence)
    :
      writer_(channel, std::move(onSentence)),
      repairer_(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit) {
  repairer_.setWholeBytesOnly(true);
  repairer_.setFrameCallback([this](const uint8_t* bits, int count) {
    repaired_ = true;
    onFrame(bits, count);
  });
  branches_.reserve(kSamplesPerBit);
  for (int i = 0; i < kSamplesPerBit; ++i) {
    branches_.emplace_back(channel);
    branches_.back().frames.setFrameCallback([this](const uint8_t* bits, int count) { onFrame(bits, count); });
  }
  setPhaseIncrement(0.0f);
}

void AisCoherentDemodulator::setSentenceCallback(AisFrameDecoder::SentenceCallback onSentence) {
  writer_.setSentenceCallback(std::move(onSentence));
}

void AisCoherentDemodulator::reset() {
  mixer_.reset();
  filters_.reset();
  coarse_.reset();
  window_.reset();
  gate_.reset();
  levels_.reset();
  phase_ = 0;
  for (Branch& b : branches_) {
    b.detector.reset();
    b.restartFraming();
  }
  writer_.reset();
  sampleCount_ = 0;
  lastFrameBits_ = 0;
  lastFrameSample_ = 0;
  pending_ = {};
  repairDelay_ = 0;
  replayLag_ = 0;
  emittingFrameStart_ = 0;
  lastAcceptedFrameStart_ = 0;
}

void AisCoherentDemodulator::process(const float* values, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, AisMixerDecimator::kMaxValuesPerCall);
    const int samples = mixer_.process(values, piece, basebandRe_.data(), basebandIm_.data());
    // The baseband samples are filtered after the mixing loop is done: the
    // loops stay small, and no sample goes through the stack as a complex
    // value (two 4-byte stores and one 8-byte load, a store-forwarding stall).
    for (int i = 0; i < samples; ++i) basebandSample(basebandRe_[i], basebandIm_[i]);
    values += piece;
    count -= piece;
  }
}

void AisCoherentDemodulator::basebandSample(float re, float im) {
  const Complex x(re, im);
  if (phase_ == 0) filters_.setOffset(bestOffsetPerSample());
  const AisChannelFilters::Output filtered = filters_.filter(x);
  coarse_.add(x);
  const AisDetectionWindow::Tap tap = window_.push(filtered);
  ++sampleCount_;
  gate_.add(filtered.decision.real() * filtered.decision.real() + filtered.decision.imag() * filtered.decision.imag());
  levels_.add(x.real() * x.real() + x.imag() * x.imag());
  if (gate_.isOpen()) {
    Branch& branch = branches_[phase_];
    detectBit(branch, tap);
    ++bitsDetected_;
  }
  if (phase_ == kSamplesPerBit - 1) endBit();
  if (pending_.active && sampleCount_ >= pending_.due) runPendingRepair();
  phase_ = phase_ + 1 == kSamplesPerBit ? 0 : phase_ + 1;
}

ais_coherent::Complex AisCoherentDemodulator::bestOffsetPerSample() const {
  const Complex coarse = coarse_.perSample();
  // A sample phase locked to a training sequence knows the offset far
  // better: the fifth root of its step per bit, near the coarse estimate.
  for (const Branch& b : branches_) {
    if (b.detector.locked()) return fifthRootNear(b.detector.step(), coarse);
  }
  return coarse;
}

void AisCoherentDemodulator::endBit() {
  levels_.endBit();
  const bool framing = gate_.isOpen() && std::any_of(branches_.begin(), branches_.end(), [](const Branch& b) {
    return b.frames.state() != AisFrameDecoder::State::kPreambleSearch;
  });
  if (gate_.endBit(framing)) restartBranches();
}

void AisCoherentDemodulator::restartBranches() {
  // Each sample phase's four-bit lag products of its last kLagBits bits,
  // again from the filter outputs still in the window (the newest is the one
  // of the sample phase that runs next).
  for (int k = 0; k < kSamplesPerBit; ++k) {
    Branch& b = branches_[static_cast<std::size_t>((phase_ + 1 + k) % kSamplesPerBit)];
    b.detector.restart();
    b.restartFraming();
    std::array<Complex, AisCarrierOffset::kLagBits> products;
    for (int bit = AisCarrierOffset::kLagBits - 1; bit >= 0; --bit) {
      products[static_cast<std::size_t>(AisCarrierOffset::kLagBits - 1 - bit)] =
          window_.lagProductBack(kSamplesPerBit * (bit + 1) - k);
    }
    b.detector.reloadLagProducts(products);
  }
}

void AisCoherentDemodulator::detectBit(Branch& b, const AisDetectionWindow::Tap& tap) {
  b.detector.addLagProduct(tap.lagProduct.real(), tap.lagProduct.imag());
  const AisBitDecision decision = b.detector.detect(tap.centre, tap.centreWide, coarse_);
  b.decisions.record(decision);
  const unsigned decided = decision.index;
  const int sign = decision.sign;
  // Frequency symbols are products of neighbouring signs; NRZI sends a 1 as
  // no change of frequency, i.e. equal signs two bits apart.
  const int bit = sign == b.sign2 ? 1 : 0;
  b.sign2 = b.sign1;
  b.sign1 = sign;
  b.recentSigns = (b.recentSigns << 1) | (sign > 0 ? 1u : 0u);
  const AisFrameDecoder::State before = b.frames.state();
  const unsigned crcFailures = b.frames.crcFailures();
  emittingFrameStart_ = b.frameStart;
  b.frames.decodeBit(bit);
  // Starts the framing missed (a wrong decision in the training sequence or
  // the flag): the signs match with one wrong. The same signs four bits
  // early match with two wrong, so one more wrong decision there can start a
  // frame too soon; a match as good within four bits of such a start moves
  // the start there.
  const AisFrameDecoder::State now = b.frames.state();
  const bool inFrame = now == AisFrameDecoder::State::kFrameData || now == AisFrameDecoder::State::kEndFlag;
  const bool afterSoftStart = inFrame && b.softStartErrors >= 0 && decided - b.softStartBit <= 4;
  bool softStart = false;
  int errors = 0;
  if ((!inFrame || afterSoftStart) && b.detector.historyFull()) {
    errors = trainingAndFlagErrors(b.recentSigns);
    softStart = errors <= (afterSoftStart ? b.softStartErrors : 1);
  }
  if (softStart) b.frames.startFrameAfterFlag();
  const AisFrameDecoder::State after = b.frames.state();
  if (softStart || (after == AisFrameDecoder::State::kFrameData && before != AisFrameDecoder::State::kFrameData)) {
    b.frameStart = decided + 1;
    b.softStartErrors = softStart ? errors : -1;  // -1: the framing found this start itself
    b.softStartBit = decided;
  }
  if (b.frames.crcFailures() != crcFailures &&
      !(framesAccepted_ != 0 && sameBurst(b.frameStart, lastAcceptedFrameStart_))) {
    // The other sample phases see the same burst end within a bit: only the
    // one with the surest decisions gets repaired, once they are all in.
    const float mean = b.decisions.meanWeight(b.frameStart, decided);
    // A failure of another burst first settles the one pending.
    if (pending_.active && !sameBurst(b.frameStart, pending_.frameStart)) runPendingRepair();
    if (!pending_.active || mean > pending_.meanWeight) {
      pending_ = {true, static_cast<int>(&b - branches_.data()), decided, b.frameStart, mean, sampleCount_,
                  sampleCount_ + kRepairWaitSamples};
    }
  }
  if (after == AisFrameDecoder::State::kPreambleSearch) {
    b.detector.unlock();
  } else if (softStart && !b.detector.locked()) {
    b.detector.lockToTraining(decided - 8, coarse_);
  } else if (before == AisFrameDecoder::State::kPreambleSearch && !b.detector.locked() && b.detector.historyFull()) {
    // The decision just made closed at least 15 alternations: the symbols
    // before it are the training sequence.
    b.detector.lockToTraining(decided, coarse_);
  }
}

int AisCoherentDemodulator::trainingAndFlagErrors(uint32_t recentSigns) {
  // The data bits before a frame: the training sequence's last 16 (0101...)
  // and the start flag 01111110. A data bit 1 is two equal symbol signs two
  // apart, so the signs follow from the bits up to one sign for the even and
  // one for the odd symbols; one wrong sign is one mismatch here (two wrong
  // data bits after the NRZI decoding, which the framing cannot pass).
  constexpr int kBits = 24;
  constexpr int kSigns = kBits + 2;
  constexpr uint32_t kExpected = [] {
    constexpr char kPattern[] = "010101010101010101111110";
    int signs[kSigns] = {1, 1};
    for (int j = 2; j < kSigns; ++j) signs[j] = kPattern[j - 2] == '1' ? signs[j - 2] : -signs[j - 2];
    uint32_t word = 0;
    for (int j = 0; j < kSigns; ++j) word = (word << 1) | (signs[j] > 0 ? 1u : 0u);
    return word;
  }();
  constexpr uint32_t kEven = 0x1555555u;  // bits 0, 2, ..., 24: 13 signs
  constexpr uint32_t kOdd = 0x2aaaaaau;   // bits 1, 3, ..., 25: 13 signs
  const uint32_t differ = (recentSigns ^ kExpected) & (kEven | kOdd);
  const int even = std::popcount(differ & kEven);
  const int odd = std::popcount(differ & kOdd);
  return std::min(even, 13 - even) + std::min(odd, 13 - odd);
}

bool AisCoherentDemodulator::sameBurst(unsigned frameStartA, unsigned frameStartB) {
  // The sample phases count bits within one of each other.
  return frameStartA - frameStartB + 2 <= 4;
}

void AisCoherentDemodulator::runPendingRepair() {
  pending_.active = false;
  repairDelay_ = sampleCount_ - pending_.failedAt;
  repairFrame(branches_[static_cast<std::size_t>(pending_.branch)], pending_.frameStart, pending_.last);
}

bool AisCoherentDemodulator::replayFrame(const Branch& b, unsigned first, unsigned last, unsigned flipA,
                                         unsigned flipB) {
  // A clean training sequence and start flag, then the frame's data bits
  // from the (partly flipped) symbol decisions: NRZI 1 = equal signs two
  // symbols apart.
  repairer_.reset();
  for (int i = 0; i < 24; ++i) repairer_.decodeBit(i & 1);
  for (int bit : {0, 1, 1, 1, 1, 1, 1, 0}) repairer_.decodeBit(bit);
  auto signAt = [&](unsigned i) {
    const int s = b.decisions.sign(i);
    return i == flipA || i == flipB ? -s : s;
  };
  repaired_ = false;
  for (unsigned i = first; i != last + 1 && !repaired_; ++i) {
    // A frame found here ended this long before the failed one: the copy
    // check in onFrame compares end times.
    replayLag_ = repairDelay_ + static_cast<uint64_t>(last - i) * kSamplesPerBit;
    repairer_.decodeBit(signAt(i) == signAt(i - 2) ? 1 : 0);
    if (repairer_.state() == AisFrameDecoder::State::kPreambleSearch) break;
  }
  replayLag_ = 0;
  return repaired_;
}

void AisCoherentDemodulator::repairFrame(const Branch& b, unsigned first, unsigned last) {
  // Symbols of the data and of the check sequence, not of the closing flag.
  constexpr unsigned kFlagSymbols = 8;
  // The decisions must still be in the ring.
  const unsigned newest = b.detector.bitCount() - 1 - AisBitDetector::kDecisionLagBits;
  if (last - first < kFlagSymbols + 16 || newest - first >= AisDecisionHistory::kBits - 4) return;
  std::array<unsigned, kRepairCandidates> weakest{};
  int found = 0;
  for (unsigned i = first; i != last - kFlagSymbols; ++i) {
    const float w = b.decisions.weight(i);
    if (found < kRepairCandidates) {
      weakest[found++] = i;
    } else if (w < b.decisions.weight(weakest[kRepairCandidates - 1])) {
      weakest[kRepairCandidates - 1] = i;
    } else {
      continue;
    }
    // Keep the list sorted by weight, weakest first.
    for (int k = found - 1; k > 0; --k) {
      if (b.decisions.weight(weakest[k]) >= b.decisions.weight(weakest[k - 1])) break;
      std::swap(weakest[k], weakest[k - 1]);
    }
  }
  const unsigned none = last + 1;
  for (int k = 0; k < found; ++k) {
    if (replayFrame(b, first, last, weakest[k], none)) {
      ++framesRepaired_;
      return;
    }
  }
  for (int k = 0; k < std::min(found, kRepairPairs); ++k) {
    for (int m = k + 1; m < std::min(found, kRepairPairs); ++m) {
      if (replayFrame(b, first, last, weakest[k], weakest[m])) {
        ++framesRepaired_;
        return;
      }
    }
  }
  ++framesLost_;
}

void AisCoherentDemodulator::onFrame(const uint8_t* bits, int count) {
  const uint64_t end = sampleCount_ - std::min(replayLag_, sampleCount_);
  const uint64_t distance = end > lastFrameSample_ ? end - lastFrameSample_ : lastFrameSample_ - end;
  if (count == lastFrameBits_ && distance < kSameBurstSamples &&
      std::equal(bits, bits + count, lastFrame_.begin())) {
    return;
  }
  if (count > AisFrameDecoder::kMaxMessageBits) return;  // longer than five slots
  // A frame of the burst whose repair is waiting: no repair needed (a
  // closing flag hit by noise had ended that frame early).
  if (replayLag_ == 0) {
    if (pending_.active && sameBurst(emittingFrameStart_, pending_.frameStart)) pending_.active = false;
    lastAcceptedFrameStart_ = emittingFrameStart_;
  }
  std::copy_n(bits, count, lastFrame_.begin());
  lastFrameBits_ = count;
  lastFrameSample_ = end;
  ++framesAccepted_;
  messageLevelDb_ = frameLevelDb(end, count);
  writer_.writeMessage(bits, count);
}

float AisCoherentDemodulator::frameLevelDb(uint64_t endSample, int messageBits) const {
  // A decision is taken this many samples after its symbol arrived: half the
  // detection window, then half the phase window.
  constexpr uint64_t kDetectionLag = AisDetectionWindow::kSamples / 2 + AisBitDetector::kDecisionLagBits * kSamplesPerBit;
  // The frame on the air: training sequence and start flag, data, check
  // sequence and closing flag (the stuffed bits left out).
  const uint64_t frameBits = static_cast<uint64_t>(messageBits) + 24 + 8 + 16 + 8;
  const uint64_t lastBit = (endSample > kDetectionLag ? endSample - kDetectionLag : 0) / kSamplesPerBit;
  const uint64_t firstBit = lastBit > frameBits ? lastBit - frameBits : 0;
  return levels_.levelDb(firstBit, lastBit);
}
