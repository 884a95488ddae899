#pragma once
// Mean power of the last 16 bits of a channel, renewed every 4 bits: the
// window both the energy gate and the level meter look at.
//
// Single-threaded; no allocation.

#include <array>
#include <cstdint>

class AisLevelWindow {
 public:
  static constexpr int kSamplesPerBit = 5;
  static constexpr int kBlockBits = 4;
  static constexpr int kBlockSamples = kBlockBits * kSamplesPerBit;
  static constexpr int kWindowBlocks = 4;
  // The first window (and the filters' start) would set a floor too low:
  // levels count from this many bits on.
  static constexpr uint64_t kFirstWholeWindowBits = (kWindowBlocks + 1) * kBlockBits;

  void add(float power) { power_ += power; }

  // At the end of each bit: true when a block ended and the window has a new
  // mean power (`level`).
  bool endBit() {
    ++bits_;
    blockFill_ += kSamplesPerBit;
    if (blockFill_ < kBlockSamples) return false;
    blocks_[blockIndex_] = power_;
    blockIndex_ = blockIndex_ + 1 == kWindowBlocks ? 0 : blockIndex_ + 1;
    blockFill_ = 0;
    power_ = 0.0f;
    constexpr float kScale = 1.0f / (kBlockSamples * kWindowBlocks);
    float level = 0.0f;
    for (int i = 0; i < kWindowBlocks; ++i) level += blocks_[i];
    level_ = level * kScale;
    return true;
  }

  float level() const { return level_; }
  // Bits ended since the start.
  uint64_t bits() const { return bits_; }
  bool whole() const { return bits_ >= kFirstWholeWindowBits; }

 private:
  float power_ = 0.0f;  // sum over the block being measured
  std::array<float, kWindowBlocks> blocks_{};
  int blockIndex_ = 0;
  int blockFill_ = 0;
  uint64_t bits_ = 0;
  float level_ = 0.0f;
};
