#pragma once
// The AIS receiver of one channel: filter, clock recovery, NRZI decoding and
// framing of 16-bit frequency samples at 48,000 samples per second.
//
// Plain structure with create / run / free functions and callbacks carrying a
// user pointer. `receiverRun` allocates nothing; the software gain and the
// clock phase carry over from block to block.

#include "AisFrameDecoder.h"
#include "FirFilter.h"

#include <cstdint>
#include <memory>

// (user pointer, channel letter, level in percent of full scale, gain)
using AisLevelCallback = void (*)(void* user, char channel, float level, float gain);
// Seconds since the epoch; replaceable so level reports can be tested.
using AisClock = int64_t (*)();

constexpr int kAisMaxBlock = 8192;
constexpr unsigned kAisClockIncrement = 13107;  // 65,536 per bit: 48,000 samples/s, 9,600 bit/s
constexpr unsigned kAisClockNudge = kAisClockIncrement / 16;

struct AisReceiver {
  FirFilter* filter;
  char channel;
  int previousBitLevel;      // NRZI reference
  int inputStep;
  int inputOffset;
  unsigned clockPhase;       // 0 .. 65,535 between samples
  unsigned clockIncrement;
  AisFrameDecoder* decoder;
  int previousSign;          // 1 when the previous filtered value was positive
  int64_t lastLevelReport;   // seconds since the epoch
  float gain;
  bool report;               // --verbose: call the level callback
  AisLevelCallback onLevel;
  void* user;
  AisClock clock;
  float* filtered;           // kAisMaxBlock filter outputs of the current block
};

// Allocates a receiver for channel 'A' or 'B'; ends the process with status 1
// when memory runs out. The user pointer goes to both callbacks.
AisReceiver* receiverCreate(char channel, void* user, bool report);
void receiverSetCallbacks(AisReceiver* receiver, AisSentenceCallback onSentence, AisLevelCallback onLevel);

// Processes one block; more than kAisMaxBlock samples abort the process.
void receiverRun(AisReceiver* receiver, const int16_t* samples, int count);
void receiverFree(AisReceiver* receiver);

struct AisReceiverDeleter {
  void operator()(AisReceiver* receiver) const { receiverFree(receiver); }
};
using AisReceiverPtr = std::unique_ptr<AisReceiver, AisReceiverDeleter>;
