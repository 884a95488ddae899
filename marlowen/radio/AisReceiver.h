#pragma once
// The AIS receiver of one channel: filter, clock recovery, NRZI decoding and
// framing of 16-bit frequency samples at 48,000 samples per second.
//
// `process` allocates nothing: the filter history, the filter outputs of a
// block and the frame buffers are members. The software gain and the clock
// phase carry over from block to block.

#include "AisFrameDecoder.h"
#include "FirFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

class AisReceiver {
 public:
  // The largest block handled in one piece; longer ones are taken in pieces.
  static constexpr std::size_t kMaxBlock = 8192;
  static constexpr unsigned kClockIncrement = 13107;  // 65,536 per bit: 48,000 samples/s, 9,600 bit/s
  static constexpr unsigned kClockNudge = kClockIncrement / 16;

  // (channel letter, level in percent of full scale, gain)
  using LevelCallback = std::function<void(char channel, float level, float gain)>;
  // Seconds since the epoch; replaceable so level reports can be tested.
  using Clock = std::function<int64_t()>;

  // A receiver for channel 'A' or 'B'; `report` (--verbose) turns the level
  // reports on.
  AisReceiver(char channel, bool report);

  void setCallbacks(AisFrameDecoder::SentenceCallback onSentence, LevelCallback onLevel);
  void setClock(Clock clock) { clock_ = std::move(clock); }

  // Processes one block of samples. A block longer than kMaxBlock is taken as
  // consecutive blocks of kMaxBlock samples and a shorter last one, each with
  // its own gain step and level check.
  void process(const int16_t* samples, std::size_t count);

  // Back to the state of a new receiver: filter history, clock, NRZI
  // reference, gain and frame search. The frame statistics, the message
  // identifier and the time of the last level report are kept.
  void reset();

  char channel() const { return channel_; }
  float gain() const { return gain_; }
  int64_t lastLevelReport() const { return lastLevelReport_; }
  const AisFrameDecoder& frames() const { return decoder_; }

 private:
  void processBlock(const int16_t* samples, int count);

  FirFilter filter_;
  AisFrameDecoder decoder_;
  char channel_;
  int previousBitLevel_ = 0;  // NRZI reference
  unsigned clockPhase_ = 0;   // 0 .. 65,535 between samples
  int previousSign_ = 0;      // 1 when the previous filtered value was positive
  int64_t lastLevelReport_ = 0;  // seconds since the epoch
  float gain_ = 1.0f;
  bool report_;
  LevelCallback onLevel_;
  Clock clock_;
  std::array<float, kMaxBlock> filtered_{};  // filter outputs of the current block
};
