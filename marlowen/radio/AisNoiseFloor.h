#pragma once
// Noise floor of one channel from the mean powers of consecutive blocks of
// samples: follows their median, one small step up for every block above it
// and one down for every block below. Bursts of signal that fill less than
// half of the time leave it where the noise alone would put it, and it moves
// no faster than about 0.013 dB per block.
//
// Single-threaded; no allocation.

class AisNoiseFloor {
 public:
  static constexpr float kStep = 1.003f;  // factor per block

  // Mean power of the next block; the first one sets the floor.
  void addBlock(float power);

  // The floor in the blocks' power units; 0 before the first block.
  float floor() const { return floor_; }

 private:
  float floor_ = 0.0f;
};
