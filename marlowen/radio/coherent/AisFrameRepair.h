#pragma once
// Repair of frames whose CRC failed at every clock phase. The other clock
// phases see the same burst end within a bit, so only the one with the
// surest decisions is repaired, once they are all in: a failure waits about
// the longest frame (when a noisy closing flag ended it early, the same
// burst may still be decoded whole, and then nothing is repaired), or until
// another burst fails. The repair flips the least reliable symbol decisions
// one and two at a time and replays the frame through a fresh framing until
// its CRC checks; a repaired frame must also come to a whole number of
// bytes, as every AIS frame does.
//
// Single-threaded; no allocation.

#include "AisDecisionHistory.h"
#include "AisFrameDecoder.h"

#include <cstdint>
#include <optional>

class AisFrameRepair {
 public:
  static constexpr int kSamplesPerBit = 5;
  // A failed frame waits this long for its repair (about the longest frame).
  static constexpr uint64_t kWaitSamples = 1100 * kSamplesPerBit;
  static constexpr int kCandidates = 16;  // least reliable symbols tried one at a time
  static constexpr int kPairs = 7;        // the weakest of them also tried two at a time

  // A repaired frame: its data bits (valid until the next repair) and how
  // long before now it ended on the air.
  struct Frame {
    const uint8_t* bits;
    int count;
    uint64_t endedSamplesAgo;
  };

  explicit AisFrameRepair(char channel);
  AisFrameRepair(const AisFrameRepair&) = delete;
  AisFrameRepair& operator=(const AisFrameRepair&) = delete;

  // Whether two frame starts (symbol indices) belong to one burst: the
  // clock phases count bits within one of each other.
  static bool sameBurst(unsigned frameStartA, unsigned frameStartB) { return frameStartA - frameStartB + 2 <= 4; }

  // A repair waits for another burst than the one starting at `frameStart`:
  // it must run first.
  bool waitsForOtherBurst(unsigned frameStart) const {
    return pending_.active && !sameBurst(frameStart, pending_.frameStart);
  }
  // A frame of clock phase `clockPhase` from symbol `first` to `last` failed
  // at sample `now`, with decisions of this mean weight: it becomes the one
  // to repair unless one with surer decisions waits.
  void offer(int clockPhase, unsigned first, unsigned last, float meanWeight, uint64_t now);
  // A frame of the burst starting at `frameStart` was decoded: no repair needed.
  void cancelSameBurst(unsigned frameStart) {
    if (pending_.active && sameBurst(frameStart, pending_.frameStart)) pending_.active = false;
  }
  bool due(uint64_t now) const { return pending_.active && now >= pending_.due; }
  bool waiting() const { return pending_.active; }
  int clockPhase() const { return pending_.clockPhase; }

  // Runs the waiting repair on its clock phase's decisions; `newest` is that
  // phase's newest decided symbol.
  std::optional<Frame> run(const AisDecisionHistory& decisions, unsigned newest, uint64_t now);

  unsigned framesRepaired() const { return framesRepaired_; }
  unsigned framesLost() const { return framesLost_; }
  // Drops a waiting repair (the counters are kept).
  void reset() { pending_ = {}; }

 private:
  // Symbols of the data and of the check sequence, not of the closing flag.
  static constexpr unsigned kFlagSymbols = 8;
  static constexpr unsigned kCheckSymbols = 16;

  std::optional<Frame> repair(const AisDecisionHistory& decisions, unsigned first, unsigned last,
                              unsigned newest, uint64_t delay);
  // Replays symbols first..last with those at flipA and flipB (last + 1: none) flipped.
  std::optional<Frame> replay(const AisDecisionHistory& decisions, unsigned first, unsigned last, unsigned flipA,
                              unsigned flipB, uint64_t delay);

  struct Pending {
    bool active = false;
    int clockPhase = 0;
    unsigned last = 0;        // the failed frame's last symbol
    unsigned frameStart = 0;  // and its first
    float meanWeight = 0.0f;
    uint64_t failedAt = 0;  // sample count of the failure
    uint64_t due = 0;       // sample count at which it runs
  };
  Pending pending_;
  AisFrameDecoder replayer_;
  const uint8_t* frameBits_ = nullptr;  // set by the replayer's frame callback
  int frameBitCount_ = 0;
  unsigned framesRepaired_ = 0;
  unsigned framesLost_ = 0;
};
