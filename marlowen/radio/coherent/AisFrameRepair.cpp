/*
 * Holds at most one failed frame to repair, keeping the candidate whose symbol decisions have the
 * highest mean weight. When run is called, it clears that candidate and hands its symbol span to
 * repair. repair collects the sixteen lowest-weight symbols, tries flipping each one alone, then
 * tries pairs among the weakest seven. replay rebuilds a clean training sequence and start flag,
 * then feeds the span's NRZI bits through a private frame decoder. That decoder's callback setting
 * frameBits_ is the only sign of success.
 */
#include "AisFrameRepair.h"

#include "AisFrameLayout.h"

#include <algorithm>
#include <array>

AisFrameRepair::AisFrameRepair(char channel) : replayer_(channel, {}, AisFrameDecoder::kLongFrameRawBitsLimit) {
  replayer_.setWholeBytesOnly(true);
  replayer_.setFrameCallback([this](const uint8_t* bits, int count) {
    frameBits_ = bits;
    frameBitCount_ = count;
  });
}

void AisFrameRepair::offer(int clockPhase, unsigned first, unsigned last, float meanWeight, uint64_t now) {
  // The negated test also rejects a NaN weight, since any comparison with NaN is false, so the
  // waiting frame stays.
  if (pending_.active && !(meanWeight > pending_.meanWeight)) return;
  // Fields follow declaration order, where last comes before frameStart, so `first` is stored as
  // frameStart.
  pending_ = {true, clockPhase, last, first, meanWeight, now, now + kWaitSamples};
}

std::optional<AisFrameRepair::Frame> AisFrameRepair::run(const AisDecisionHistory& decisions, unsigned newest,
                                                         uint64_t now) {
  pending_.active = false;
  // The delay is the number of samples since the failure: for example, a failure at 10,000 and a
  // run at 15,500 give 5,500.
  return repair(decisions, pending_.frameStart, pending_.last, newest, now - pending_.failedAt);
}

std::optional<AisFrameRepair::Frame> AisFrameRepair::replay(const AisDecisionHistory& decisions, unsigned first,
                                                            unsigned last, unsigned flipA, unsigned flipB,
                                                            uint64_t delay) {
  // A clean training sequence and start flag, then the frame's data bits
  // from the (partly flipped) symbol decisions: NRZI 1 = equal signs two
  // symbols apart.
  replayer_.reset();
  for (int i = 0; i < ais_frame::kTrainingBits; ++i) replayer_.decodeBit(i & 1);
  for (int i = 0; i < ais_frame::kFlagBits; ++i) replayer_.decodeBit((ais_frame::kFlag >> i) & 1);
  auto signAt = [&](unsigned i) {
    const int s = decisions.sign(i);
    return i == flipA || i == flipB ? -s : s;
  };
  frameBits_ = nullptr;
  // The loop uses != on unsigned indices, so a span whose indices wrap past zero is still walked
  // in order.
  for (unsigned i = first; i != last + 1; ++i) {
    replayer_.decodeBit(signAt(i) == signAt(i - 2) ? 1 : 0);
    // A frame found here ended this long before the failed one.
    if (frameBits_ != nullptr) return Frame{frameBits_, frameBitCount_, delay + (last - i) * uint64_t{kSamplesPerBit}};
    // Once the decoder has dropped back to searching, the remaining bits cannot produce this
    // frame.
    if (replayer_.state() == AisFrameDecoder::State::kPreambleSearch) break;
  }
  return std::nullopt;
}

std::optional<AisFrameRepair::Frame> AisFrameRepair::repair(const AisDecisionHistory& decisions, unsigned first,
                                                            unsigned last, unsigned newest, uint64_t delay) {
  // The decisions must still be kept.
  if (last - first < kFlagSymbols + kCheckSymbols || newest - first >= AisDecisionHistory::kBits - 4) {
    return std::nullopt;
  }
  std::array<unsigned, kCandidates> weakest{};
  int found = 0;
  // The closing flag's symbols are never flip candidates.
  for (unsigned i = first; i != last - kFlagSymbols; ++i) {
    const float w = decisions.weight(i);
    if (found < kCandidates) {
      weakest[found++] = i;
    } else if (w < decisions.weight(weakest[kCandidates - 1])) {
      weakest[kCandidates - 1] = i;
    } else {
      continue;
    }
    // Keep the list sorted by weight, weakest first.
    for (int k = found - 1; k > 0; --k) {
      if (decisions.weight(weakest[k]) >= decisions.weight(weakest[k - 1])) break;
      std::swap(weakest[k], weakest[k - 1]);
    }
  }
  // last + 1 lies outside first..last, so flipB matches no symbol during the single-flip tries.
  const unsigned none = last + 1;
  for (int k = 0; k < found; ++k) {
    if (auto frame = replay(decisions, first, last, weakest[k], none, delay)) {
      ++framesRepaired_;
      return frame;
    }
  }
  // Seven candidates give 21 pairs, so one repair makes at most 16 + 21 = 37 replays.
  for (int k = 0; k < std::min(found, kPairs); ++k) {
    for (int m = k + 1; m < std::min(found, kPairs); ++m) {
      if (auto frame = replay(decisions, first, last, weakest[k], weakest[m], delay)) {
        ++framesRepaired_;
        return frame;
      }
    }
  }
  ++framesLost_;
  return std::nullopt;
}
