/*
 * Reports true only when the gate goes from closed to open, testing each new 16-bit window level
 * against the noise floor it keeps updating.
 */
#include "AisEnergyGate.h"

bool AisEnergyGate::endBit(bool framing) {
  if (!window_.endBit() || !window_.whole()) return false;
  // Compared with the floor before this block moves it.
  const bool loud = window_.level() > floor_.floor() * kOpenRatio;
  floor_.addBlock(window_.level());
  if (loud) {
    quietBlocks_ = 0;
    if (open_) return false;
    open_ = true;
    return true;
  }
  if (!open_) return false;
  ++quietBlocks_;
  // Outside a frame, 12 quiet blocks close the gate; inside a frame it takes 80.
  if (quietBlocks_ >= kMaxQuietBlocks || (quietBlocks_ >= kHangBlocks && !framing)) open_ = false;
  return false;
}
