#include "AisCoherentDemodulator.h"

#include "coherent/AisFrameLayout.h"

#include <algorithm>

using ais_coherent::fifthRootNear;

static_assert(AisCoherentDemodulator::kClockPhases == 5, "one initialiser per clock phase below");
static_assert(AisChannelFilters::kDecisionTaps % 2 == 1 && AisChannelFilters::kEstimatorTaps % 2 == 1,
              "both filters share a centre");
static_assert(AisDetectionWindow::kSamplesPerBit == AisCoherentDemodulator::kSamplesPerBit &&
                  AisLevelWindow::kSamplesPerBit == AisCoherentDemodulator::kSamplesPerBit &&
                  AisFrameRepair::kSamplesPerBit == AisCoherentDemodulator::kSamplesPerBit,
              "one bit rate for every stage");

AisCoherentDemodulator::AisCoherentDemodulator(char channel, AisFrameDecoder::SentenceCallback onSentence)
    : clockPhases_{ClockPhase(channel), ClockPhase(channel), ClockPhase(channel), ClockPhase(channel),
                   ClockPhase(channel)},
      repair_(channel),
      writer_(channel, std::move(onSentence)) {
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
  for (ClockPhase& phase : clockPhases_) {
    phase.detector.reset();
    phase.framer.restart();
  }
  repair_.reset();
  writer_.reset();
  clockPhase_ = 0;
  sampleCount_ = 0;
  lastLiveFrameStart_ = 0;
}

void AisCoherentDemodulator::process(const float* values, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, AisMixerDecimator::kMaxValuesPerCall);
    const int samples = mixer_.process(values, piece);
    // The baseband samples are filtered after the mixing loop is done: the
    // loops stay small, and no sample goes through the stack as a complex
    // value (two 4-byte stores and one 8-byte load, a store-forwarding stall).
    const float* re = mixer_.outputRe();
    const float* im = mixer_.outputIm();
    for (int i = 0; i < samples; ++i) basebandSample(re[i], im[i]);
    values += piece;
    count -= piece;
  }
}

void AisCoherentDemodulator::basebandSample(float re, float im) {
  const Complex x(re, im);
  if (clockPhase_ == 0) filters_.setOffset(bestOffsetPerSample());
  const AisChannelFilters::Output filtered = filters_.filter(x);
  coarse_.add(x);
  const Complex lagProduct = window_.push(filtered);
  ++sampleCount_;
  gate_.add(filtered.decision.real() * filtered.decision.real() + filtered.decision.imag() * filtered.decision.imag());
  levels_.add(x.real() * x.real() + x.imag() * x.imag());
  if (gate_.isOpen()) {
    detect(clockPhases_[clockPhase_], lagProduct.real(), lagProduct.imag());
    ++bitsDetected_;
  }
  if (clockPhase_ == kSamplesPerBit - 1) endBit();
  if (repair_.due(sampleCount_)) runRepair();
  clockPhase_ = clockPhase_ + 1 == kSamplesPerBit ? 0 : clockPhase_ + 1;
}

ais_coherent::Complex AisCoherentDemodulator::bestOffsetPerSample() const {
  const Complex coarse = coarse_.perSample();
  for (const ClockPhase& phase : clockPhases_) {
    // The fifth root of its step per bit, near the coarse estimate.
    if (phase.detector.locked()) return fifthRootNear(phase.detector.step(), coarse);
  }
  return coarse;
}

void AisCoherentDemodulator::detect(ClockPhase& phase, float lagRe, float lagIm) {
  AisBitDetector& detector = phase.detector;
  detector.addLagProduct(lagRe, lagIm);
  const AisBitDecision decision = detector.detect(window_.centre(), window_.centreWide(), coarse_);
  phase.decisions.record(decision);
  const AisSymbolFramer::Step step = phase.framer.add(decision, detector.historyFull());
  if (step.frameBits != nullptr) emitFrame(step.frameBits, step.frameBitCount, 0, true, step.frameStart);

  const unsigned frameStart = phase.framer.frameStart();
  if (step.crcFailed &&
      !(writer_.framesWritten() != 0 && AisFrameRepair::sameBurst(frameStart, lastLiveFrameStart_))) {
    const float meanWeight = phase.decisions.meanWeight(frameStart, decision.index);
    // A failure of another burst first settles the one waiting.
    if (repair_.waitsForOtherBurst(frameStart)) runRepair();
    repair_.offer(static_cast<int>(&phase - clockPhases_.data()), frameStart, decision.index, meanWeight,
                  sampleCount_);
  }

  using State = AisSymbolFramer::State;
  if (step.after == State::kPreambleSearch) {
    detector.unlock();
  } else if (step.startedFromSigns && !detector.locked()) {
    // The signs matched up to the start flag's end: the training sequence
    // ended with the flag's first bit.
    detector.lockToTraining(decision.index - ais_frame::kFlagBits, coarse_);
  } else if (step.before == State::kPreambleSearch && !detector.locked() && detector.historyFull()) {
    // The decision just made closed at least 15 alternations: the symbols
    // before it are the training sequence.
    detector.lockToTraining(decision.index, coarse_);
  }
}

void AisCoherentDemodulator::endBit() {
  levels_.endBit();
  const bool framing = gate_.isOpen() && std::any_of(clockPhases_.begin(), clockPhases_.end(),
                                                     [](const ClockPhase& p) { return p.framer.inFrame(); });
  if (gate_.endBit(framing)) restartClockPhases();
}

void AisCoherentDemodulator::restartClockPhases() {
  // Each clock phase's four-bit lag products of its last bits, again from
  // the filter outputs still in the window (the newest is the one of the
  // clock phase that runs next).
  for (int k = 0; k < kClockPhases; ++k) {
    ClockPhase& phase = clockPhases_[static_cast<std::size_t>((clockPhase_ + 1 + k) % kClockPhases)];
    phase.detector.restart();
    phase.framer.restart();
    std::array<Complex, AisCarrierOffset::kLagBits> products;
    for (int bit = AisCarrierOffset::kLagBits - 1; bit >= 0; --bit) {
      products[static_cast<std::size_t>(AisCarrierOffset::kLagBits - 1 - bit)] =
          window_.lagProductBack(kSamplesPerBit * (bit + 1) - k);
    }
    phase.detector.reloadLagProducts(products);
  }
}

void AisCoherentDemodulator::runRepair() {
  const ClockPhase& phase = clockPhases_[static_cast<std::size_t>(repair_.clockPhase())];
  const unsigned newest = phase.detector.bitCount() - 1 - AisBitDetector::kDecisionLagBits;
  if (const auto frame = repair_.run(phase.decisions, newest, sampleCount_)) {
    emitFrame(frame->bits, frame->count, frame->endedSamplesAgo, false, 0);
  }
}

void AisCoherentDemodulator::emitFrame(const uint8_t* bits, int count, uint64_t endedSamplesAgo, bool live,
                                       unsigned frameStart) {
  const uint64_t end = sampleCount_ - std::min(endedSamplesAgo, sampleCount_);
  if (!writer_.write(bits, count, end, frameLevelDb(end, count)) || !live) return;
  // A frame of the burst whose repair is waiting: no repair needed (a
  // closing flag hit by noise had ended that frame early).
  repair_.cancelSameBurst(frameStart);
  lastLiveFrameStart_ = frameStart;
}

float AisCoherentDemodulator::frameLevelDb(uint64_t endSample, int messageBits) const {
  // A decision is taken this many samples after its symbol arrived: half the
  // detection window, then the decision lag.
  constexpr uint64_t kDetectionLag =
      AisDetectionWindow::kSamples / 2 + AisBitDetector::kDecisionLagBits * kSamplesPerBit;
  // The frame on the air: training sequence and start flag, data, check
  // sequence and closing flag (the stuffed bits left out).
  const uint64_t frameBits = static_cast<uint64_t>(messageBits) + ais_frame::kOverheadBits;
  const uint64_t lastBit = (endSample > kDetectionLag ? endSample - kDetectionLag : 0) / kSamplesPerBit;
  const uint64_t firstBit = lastBit > frameBits ? lastBit - frameBits : 0;
  return levels_.levelDb(firstBit, lastBit);
}
