#pragma once
// Energy gate of one AIS channel: the clock phases run only while a burst
// may be on the air. It opens when the mean power of the decisions' filter
// output over the last 16 bits stands 3 dB over the channel's noise floor
// (looked at every 4 bits), and closes when the level has been back down for
// a while and no clock phase is inside a frame (or after a long while in any
// case). Open at the start, so a burst from the first sample is not lost.
//
// Single-threaded; no allocation.

#include "AisLevelWindow.h"
#include "AisNoiseFloor.h"

class AisEnergyGate {
 public:
  static constexpr float kOpenRatio = 2.0f;     // 3 dB over the floor opens the gate
  static constexpr int kHangBlocks = 12;        // quiet steps before it may close (past the detection lag)
  static constexpr int kMaxQuietBlocks = 80;    // quiet steps after which it closes even inside a frame

  // Power of the next sample of the decisions' filter.
  void add(float power) { window_.add(power); }

  // At the end of each bit; `framing`: some clock phase is inside a frame.
  // True when the gate has just opened.
  bool endBit(bool framing);

  bool isOpen() const { return open_; }
  void reset() { *this = AisEnergyGate(); }

 private:
  AisLevelWindow window_;
  AisNoiseFloor floor_;
  int quietBlocks_ = 0;
  bool open_ = true;
};
