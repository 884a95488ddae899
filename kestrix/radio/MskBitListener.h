#pragma once
// What the coherent MSK demodulator tells the block layer.

class MskBitListener {
 public:
  virtual ~MskBitListener() = default;
  // The sync '+' '*' SYN SYN SOH has just been found: the next bit is the
  // first of the block.
  virtual void onSync() = 0;
  // One bit of the block, with its reliability: the soft decision over the
  // block's mean amplitude (about 1 for a clean bit, near 0 for a doubtful
  // one). Returns false when the block is complete or given up; the
  // demodulator then looks for the next sync.
  virtual bool onBit(unsigned bit, float reliability) = 0;
  // The carrier has gone before the block was complete.
  virtual void onLoss() = 0;
};
