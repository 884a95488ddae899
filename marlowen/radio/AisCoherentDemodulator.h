#pragma once
// Coherent GMSK receiver of one AIS channel, from the 288,000 samples/s I/Q
// stream to NMEA sentences. The chain, one stage per class (in coherent/),
// wired in `basebandSample`:
//
//   AisMixerDecimator    mixing to zero frequency, triangular decimation by 6:
//                        48,000 samples/s, 5 samples per bit
//   AisChannelFilters    the estimators' and the decisions' channel filters
//   AisCoarseOffset      mean one-sample phase step over the window
//   AisDetectionWindow   the filtered samples of the window: its centre
//                        sample and each sample's four-bit lag product
//   AisEnergyGate        runs the clock phases only while a burst may be on
//                        the air; AisLevelMeter: noise floor, message levels
//   5 clock phases, each:
//     AisBitDetector     carrier offset (AisCarrierOffset) and phase
//                        (AisCarrierPhase), coherent decision
//     AisDecisionHistory its decisions, kept for repairs
//     AisSymbolFramer    NRZI, framing, CRC, starts from the symbol signs
//   AisFrameRepair       flips weak decisions of a failed frame
//   AisFrameWriter       writes each frame once as sentences
//
// The decisions lag the newest sample by 36 bits (half the window, then
// half the carrier phase window), so a burst's training sequence is still
// ahead of them when the gate opens.
//
// Allocation happens only at construction; `process` allocates nothing
// except what the sentence callback does.

#include "AisFrameDecoder.h"
#include "coherent/AisBitDetector.h"
#include "coherent/AisChannelFilters.h"
#include "coherent/AisCoarseOffset.h"
#include "coherent/AisDecisionHistory.h"
#include "coherent/AisDetectionWindow.h"
#include "coherent/AisEnergyGate.h"
#include "coherent/AisFrameRepair.h"
#include "coherent/AisFrameWriter.h"
#include "coherent/AisLevelMeter.h"
#include "coherent/AisMixerDecimator.h"
#include "coherent/AisSymbolFramer.h"

#include <array>
#include <cstddef>
#include <cstdint>

class AisCoherentDemodulator {
 public:
  static constexpr int kSamplesPerBit = 5;  // 48,000 samples/s at 9,600 bit/s
  static constexpr int kClockPhases = kSamplesPerBit;

  explicit AisCoherentDemodulator(char channel, AisFrameDecoder::SentenceCallback onSentence = {});

  void setSentenceCallback(AisFrameDecoder::SentenceCallback onSentence);
  // Oscillator step per input sample in radians, as AisFrontEnd::phaseIncrement gives it.
  void setPhaseIncrement(float increment) { mixer_.setPhaseIncrement(increment); }
  float phaseIncrement() const { return mixer_.phaseIncrement(); }

  // `values` holds count floats: I, Q, I, Q, ... (a trailing odd value is ignored).
  void process(const float* values, std::size_t count);

  // Back to the state of a new demodulator; the oscillator step, the
  // callback, the statistics and the message identifier are kept.
  void reset();

  char channel() const { return writer_.channel(); }
  // Frames written as sentences (each at most once) since construction.
  unsigned framesAccepted() const { return writer_.framesWritten(); }
  int messageId() const { return writer_.messageId(); }
  // Of those, frames whose CRC checked only after flipping weak decisions.
  unsigned framesRepaired() const { return repair_.framesRepaired(); }
  // Frames whose CRC failed on every clock phase and that no repair mended.
  unsigned framesLost() const { return repair_.framesLost(); }

  // The channel's noise floor in dB relative to full scale (see
  // AisLevelMeter); NaN before the first 20 bits. Safe to read from any thread.
  float noiseFloorDb() const { return levels_.noiseFloorDb(); }
  // The level of the message whose sentences are being written, averaged
  // over its frame: valid inside the sentence callback.
  float messageLevelDb() const { return writer_.messageLevelDb(); }
  // Bits (of all clock phases) that went through detection and framing;
  // the rest were skipped by the energy gate.
  uint64_t bitsDetected() const { return bitsDetected_; }

 private:
  using Complex = ais_coherent::Complex;

  // One sample phase of the bit clock.
  struct ClockPhase {
    explicit ClockPhase(char channel) : framer(channel) {}
    AisBitDetector detector;
    AisDecisionHistory decisions;
    AisSymbolFramer framer;
  };

  void basebandSample(float re, float im);
  // The offset the decisions' filter turns its input back by: a clock phase
  // locked to a training sequence knows it far better than the coarse estimate.
  Complex bestOffsetPerSample() const;
  // The clock phase's next bit. The lag product comes as two floats: a
  // complex argument would go through the stack as two 4-byte stores and
  // one 8-byte load, a store-forwarding stall on every sample.
  void detect(ClockPhase& phase, float lagRe, float lagIm);
  void endBit();
  // When the gate opens: fresh detection state, lag products from the window.
  void restartClockPhases();
  void runRepair();
  // Hands a good frame to the writer; `live`: decoded now (not repaired),
  // starting at symbol `frameStart`.
  void emitFrame(const uint8_t* bits, int count, uint64_t endedSamplesAgo, bool live, unsigned frameStart);
  // Mean level of the frame that ended at sample `endSample` (decision time).
  float frameLevelDb(uint64_t endSample, int messageBits) const;

  AisMixerDecimator mixer_;
  AisChannelFilters filters_;
  AisCoarseOffset coarse_;
  AisDetectionWindow window_;
  AisEnergyGate gate_;
  AisLevelMeter levels_;
  std::array<ClockPhase, kClockPhases> clockPhases_;
  AisFrameRepair repair_;
  AisFrameWriter writer_;

  int clockPhase_ = 0;  // sample phase within the bit, 0..4
  uint64_t sampleCount_ = 0;
  uint64_t bitsDetected_ = 0;
  unsigned lastLiveFrameStart_ = 0;  // first symbol of the last frame decoded without repair
};
