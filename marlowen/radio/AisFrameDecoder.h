#pragma once
// HDLC framing, CRC check and NMEA sentence building of one AIS channel.
//
// A plain structure fed one NRZI-decoded bit at a time (`decodeBit`). It finds
// the training sequence and the start flag, collects the bit-stuffed frame,
// checks the CRC at the closing flag and writes every good message of type
// 1..27 as one or more "!AIVDM" sentences to the sentence callback.

#include <cstdint>

// (user pointer, sentence without line ending); once per sentence, in order.
using AisSentenceCallback = void (*)(void* user, const char* sentence);

enum AisFrameState : int {
  kAisPreambleSearch = 1,
  kAisStartFlagSearch = 2,
  kAisStartFlagEnd = 3,
  kAisFrameData = 4,
  kAisEndFlag = 5,
};

constexpr int kAisFrameBitsCapacity = 450;   // raw and message bit buffers
constexpr int kAisRawBitsLimit = 449;        // a frame reaching this many raw bits is dropped
constexpr int kAisSentenceCapacity = 100;
constexpr int kAisBitsPerSentence = 336;     // 56 payload characters

struct AisFrameDecoder {
  char channel;                  // 'A' or 'B'
  int state;                     // AisFrameState
  unsigned stateBits[6];         // bits seen in each state (index = state)
  int ones;                      // start-flag ones counter
  int consecutiveOnes;           // data state: pairs of 1s in a row
  bool stuffing;                 // the next bit is a stuffed 0 or the closing flag's sixth 1
  uint8_t* rawBits;              // frame bits as received, one bit per byte
  int rawCount;
  uint8_t* messageBits;          // data bits in message order, one bit per byte
  char* sentence;                // the sentence being built
  int previousBit;
  int alternations;              // preamble 0/1 changes in a row
  unsigned framesAccepted;
  unsigned crcFailures;
  unsigned framingFailures;
  int messageId;                 // sequential message identifier 0..9
  AisSentenceCallback onSentence;
  void* user;
};

// Allocates a decoder and its buffers; ends the process with status 1 when
// memory runs out.
AisFrameDecoder* frameDecoderCreate(char channel, AisSentenceCallback onSentence, void* user);
void frameDecoderFree(AisFrameDecoder* decoder);

// Back to the preamble search: state, counters, previous bit, stuffing flag and
// raw bit count cleared; statistics and message identifier kept.
void frameDecoderReset(AisFrameDecoder* decoder);

// Feeds one decoded bit (0 or 1).
void decodeBit(AisFrameDecoder* decoder, int bit);

// Checks the CRC over the first n raw bits plus the 16 bits after the last
// whole byte (n / 8 bytes of data and the frame check sequence). On success the
// n / 8 data bytes are unpacked into messageBits, most significant bit first.
bool checkCrc(AisFrameDecoder* decoder, int n);

// Writes the first n message bits as sentences, unless the message type is
// outside 1..27; every emitted message advances the identifier.
void emitMessage(AisFrameDecoder* decoder, int n);

// CRC-16 of HDLC (reflected polynomial 0x8408, start 0xFFFF, complemented).
uint16_t aisCrc16(const uint8_t* bytes, int length);
