#pragma once
// Coherent GMSK receiver of one AIS channel, from the 288,000 samples/s I/Q
// stream to NMEA sentences.
//
// Signal path:
//  1. Mixing to zero frequency with a recursive phasor (a six-entry table
//     inside each group of six samples, one phasor step per group) and a
//     triangular decimating filter (two integrate-and-dump sums of six in a
//     row): complex baseband at 48,000 samples/s, 5 samples per bit.
//  2. Two channel filters: a short one (half a sine over one bit, about
//     ±7 kHz wide) for the carrier estimators, whose squared symbols need
//     little pull from the neighbouring symbols, and a wider one close to
//     the main Laurent pulse of GMSK (BT 0.4, modulation index 1/2) for the
//     decisions. The wider one's input is first turned back by the best
//     offset estimate at hand (a locked sample phase's, else the coarse
//     one), so an off-frequency signal still fits it.
//  3. Carrier frequency: a coarse estimate from the mean one-sample phase
//     step and a fine one from the squared one-bit lag product (the squaring
//     removes the ±90° data steps), both over a window centred on the sample
//     that is then de-rotated. The fine estimate is exact modulo 4,800 Hz and
//     the coarse one picks the branch, so offsets of several kHz are caught
//     within the training sequence.
//  4. Coherent detection of GMSK as π/2-rotated BPSK at each of the 5 sample
//     phases of a bit in parallel: the carrier phase of every bit comes from
//     the squared symbols over a window centred on it (continuous from bit to
//     bit), the decision is the sign of the in-phase component, and the NRZI data
//     bit is whether the symbol signs two bits apart agree. Once locked to
//     a training sequence, the turn of that phase over every 8 bits corrects
//     the carrier offset (a slow second-order loop).
//  5. The sample phases run only while a burst may be on the air: an energy
//     gate on the decision filter's output opens when the last 16 bits
//     stand 3 dB over the channel's noise floor (looked at every 4 bits),
//     and closes when the level has been back down for a while and no
//     sample phase is inside a frame.
//     The detection lags the newest sample by 36 bits, so a burst's training
//     sequence is still ahead of the decisions when the gate opens.
//  6. Each sample phase has its own framing, de-stuffing and CRC
//     (AisFrameDecoder in frame mode, frames of up to five slots). A frame
//     that two phases both decode is written once.
//
// Allocation happens only at construction; `process` allocates nothing
// except what the sentence callback does.

#include "AisFrameDecoder.h"
#include "coherent/AisBitDetector.h"
#include "coherent/AisChannelFilters.h"
#include "coherent/AisCoarseOffset.h"
#include "coherent/AisDecisionHistory.h"
#include "coherent/AisComplexMath.h"
#include "coherent/AisDetectionWindow.h"
#include "coherent/AisEnergyGate.h"
#include "coherent/AisLevelMeter.h"
#include "coherent/AisMixerDecimator.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

class AisCoherentDemodulator {
 public:
  static constexpr int kSamplesPerBit = 5;       // 48,000 samples/s at 9,600 bit/s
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
  unsigned framesAccepted() const { return framesAccepted_; }
  int messageId() const { return writer_.messageId(); }
  // Of those, frames whose CRC checked only after flipping weak decisions.
  unsigned framesRepaired() const { return framesRepaired_; }
  // Frames whose CRC failed on every sample phase and that no repair mended.
  unsigned framesLost() const { return framesLost_; }

  // Levels in dB relative to full scale: a complex sine of amplitude 128 at
  // the input (the 8-bit device's full swing) is 0 dB. Both are mean powers
  // of the channel at 48,000 samples/s (about ±24 kHz), noise included.
  // The channel's noise floor (see AisNoiseFloor); NaN before the first 20
  // bits. Safe to read from any thread.
  float noiseFloorDb() const { return levels_.noiseFloorDb(); }
  // The level of the message whose sentences are being written, averaged
  // over its frame: valid inside the sentence callback.
  float messageLevelDb() const { return messageLevelDb_; }
  // Bits (of all sample phases) that went through detection and framing;
  // the rest were skipped by the energy gate.
  uint64_t bitsDetected() const { return bitsDetected_; }

  // How many of the last 26 symbol signs (newest in bit 0, 1 for positive)
  // differ from those of the training sequence's end and the start flag:
  // the fewest over the sign of the even and of the odd symbols, which the
  // NRZI decoding leaves open. A frame starts from the signs alone when at
  // most one is wrong.
  static int trainingAndFlagErrors(uint32_t recentSigns);

 private:
  using Complex = ais_coherent::Complex;

  // A failed frame waits this long for its repair (about the longest frame):
  // when a noisy closing flag ended it early, the same burst may still be
  // decoded whole, and then nothing is repaired.
  static constexpr uint64_t kRepairWaitSamples = 1100 * kSamplesPerBit;
  static constexpr int kRepairCandidates = 16;  // least reliable symbols tried one at a time
  static constexpr int kRepairPairs = 7;        // the weakest of them also tried two at a time
  // A copy of a frame from another sample phase (or repaired after a missed
  // closing flag) ends within this many samples of the first: half a slot,
  // less than the distance between two transmissions on a channel.
  static constexpr uint64_t kSameBurstSamples = 640;

  // One sample phase of the bit clock: its detector, decisions and framing.
  struct Branch {
    explicit Branch(char channel);
    // Back to the preamble search with no sign history.
    void restartFraming();
    AisBitDetector detector;
    AisDecisionHistory decisions;
    AisFrameDecoder frames;
    int sign1 = 0;                                // symbol signs one and two bits back
    int sign2 = 0;
    uint32_t recentSigns = 0;                     // the last 32 symbol signs, newest in bit 0 (1: positive)
    int softStartErrors = -1;                     // wrong signs of the last start found from the signs (-1: none)
    unsigned softStartBit = 0;                    // the symbol it ended on
    unsigned frameStart = 0;                     // index of the frame's first data symbol
  };

  void basebandSample(float re, float im);
  // The offset the decision filter turns its input back by.
  Complex bestOffsetPerSample() const;
  // Energy gate and levels at the end of each bit.
  void endBit();
  // When the gate opens: fresh detection state, lag products from the window.
  void restartBranches();
  void detectBit(Branch& branch, const AisDetectionWindow::Tap& tap);

  // Mean level of the frame that ended at sample `endSample` (decision time).
  float frameLevelDb(uint64_t endSample, int messageBits) const;
  void onFrame(const uint8_t* bits, int count);
  // After a CRC failure: flips the least reliable symbol decisions of the
  // frame from symbol `first` to `last`, one and two at a time, and keeps
  // the first variant whose CRC checks.
  void repairFrame(const Branch& branch, unsigned first, unsigned last);
  bool replayFrame(const Branch& branch, unsigned first, unsigned last, unsigned flipA, unsigned flipB);
  void runPendingRepair();
  static bool sameBurst(unsigned frameStartA, unsigned frameStartB);

  AisMixerDecimator mixer_;
  std::array<float, AisMixerDecimator::kMaxOutputs> basebandRe_{};
  std::array<float, AisMixerDecimator::kMaxOutputs> basebandIm_{};
  AisChannelFilters filters_;
  AisCoarseOffset coarse_;
  AisDetectionWindow window_;
  AisEnergyGate gate_;
  AisLevelMeter levels_;
  int phase_ = 0;  // sample phase within the bit, 0..4

  std::vector<Branch> branches_;
  AisFrameDecoder writer_;  // writes sentences with one message identifier sequence
  AisFrameDecoder repairer_;  // frames of repaired decisions
  struct PendingRepair {
    bool active = false;
    int branch = 0;
    unsigned last = 0;       // the failed frame's last symbol
    unsigned frameStart = 0;  // and its first
    float meanWeight = 0.0f;
    uint64_t failedAt = 0;   // sample count of the failure
    uint64_t due = 0;        // sample count at which it runs
  };
  PendingRepair pending_;
  uint64_t repairDelay_ = 0;  // samples between a failure and its repair
  uint64_t replayLag_ = 0;    // samples between a replayed frame's end and now
  unsigned emittingFrameStart_ = 0;  // first symbol of the frame a sample phase may write now
  unsigned lastAcceptedFrameStart_ = 0;  // first symbol of the last frame decoded without repair
  bool repaired_ = false;
  uint64_t sampleCount_ = 0;

  // The last frame written, to drop its copy from another sample phase.
  std::array<uint8_t, AisFrameDecoder::kMaxMessageBits> lastFrame_{};
  int lastFrameBits_ = 0;
  uint64_t lastFrameSample_ = 0;
  unsigned framesAccepted_ = 0;
  unsigned framesRepaired_ = 0;
  unsigned framesLost_ = 0;

  uint64_t bitsDetected_ = 0;
  float messageLevelDb_ = 0.0f;
};
