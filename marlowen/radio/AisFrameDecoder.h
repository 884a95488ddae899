#pragma once
// HDLC framing, CRC check and NMEA sentence building of one AIS channel.
//
// Fed one NRZI-decoded bit at a time (`decodeBit`), it finds the training
// sequence and the start flag, collects the bit-stuffed frame, checks the CRC
// at the closing flag and hands every good message of type 1..27 as one or
// more "!AIVDM" sentences to the sentence callback. All buffers are members:
// decoding allocates nothing.

#include <array>
#include <cstdint>
#include <functional>

class AisFrameDecoder {
 public:
  enum class State : int {
    kPreambleSearch = 1,
    kStartFlagSearch = 2,
    kStartFlagEnd = 3,
    kFrameData = 4,
    kEndFlag = 5,
  };

  // Raw and message bit buffers: a five-slot frame of 1,008 data bits, its
  // 16 check bits, the stuffed zeros and the closing flag's leading bits.
  static constexpr int kFrameBitsCapacity = 1280;
  static constexpr int kRawBitsLimit = 449;       // by default a frame reaching this many raw bits is dropped
  static constexpr int kLongFrameRawBitsLimit = 1279;  // room for frames of up to five slots
  static constexpr int kSentenceCapacity = 100;
  static constexpr int kMaxMessageBits = 1008;    // five slots
  static constexpr int kBitsPerSentence = 336;    // 56 payload characters

  // The sentence without line ending; once per sentence, in order.
  using SentenceCallback = std::function<void(const char* sentence)>;
  // Receives the data bits of each frame whose CRC checks (one bit per byte,
  // message order, a whole number of bytes) instead of the sentences.
  using FrameCallback = std::function<void(const uint8_t* bits, int count)>;

  // `channel` is 'A' or 'B', the letter written into each sentence.
  // `rawBitsLimit` (at most kLongFrameRawBitsLimit): frames reaching this many
  // raw bits are dropped.
  explicit AisFrameDecoder(char channel, SentenceCallback onSentence = {}, int rawBitsLimit = kRawBitsLimit);

  void setSentenceCallback(SentenceCallback onSentence) { onSentence_ = std::move(onSentence); }
  // Frames of a whole number of bytes only: an AIS frame always is one, so a
  // frame of any other length (noise, or a repair that moved a stuffed bit)
  // counts as a framing failure before its CRC is looked at. Off by default.
  void setWholeBytesOnly(bool wholeBytes) { wholeBytesOnly_ = wholeBytes; }
  // With a frame callback set, good frames go to it and no sentence is written.
  void setFrameCallback(FrameCallback onFrame) { onFrame_ = std::move(onFrame); }

  // Writes the first `count` (at most kMaxMessageBits) message bits as
  // sentences exactly as a decoded frame would be written, unless the type
  // is outside 1..27.
  void writeMessage(const uint8_t* bits, int count);

  // Feeds one decoded bit (0 or 1).
  void decodeBit(int bit);
  // Starts collecting a frame with the next bit, as if a start flag had
  // just ended: for a receiver that found the training sequence and the
  // flag itself (through a few wrong decisions). A frame being collected is
  // dropped without counting as a failure.
  void startFrameAfterFlag();

  // Back to the preamble search: state, counters, previous bit, stuffing flag
  // and raw bit count cleared; statistics and message identifier kept.
  void reset();

  char channel() const { return channel_; }
  State state() const { return state_; }
  unsigned framesAccepted() const { return framesAccepted_; }
  unsigned crcFailures() const { return crcFailures_; }
  unsigned framingFailures() const { return framingFailures_; }
  // Sequential message identifier 0..9 of the next multi-sentence message.
  int messageId() const { return messageId_; }

 private:
  void searchStartFlag(int b);
  void endStartFlag(int b);
  void startFrame();
  void collectData(int b);
  void closeFrame(int b);

  // Checks the CRC over the first n raw bits plus the 16 bits after the last
  // whole byte (n / 8 bytes of data and the frame check sequence). On success
  // the n / 8 data bytes are unpacked into messageBits_, most significant bit
  // first.
  bool checkCrc(int n);

  // Writes the first n message bits as sentences, unless the message type is
  // outside 1..27; every emitted message advances the identifier.
  void emitMessage(int n);

  char channel_;
  State state_ = State::kPreambleSearch;
  int ones_ = 0;                // start-flag ones counter
  int consecutiveOnes_ = 0;     // data state: pairs of 1s in a row
  bool stuffing_ = false;       // the next bit is a stuffed 0 or the closing flag's sixth 1
  std::array<uint8_t, kFrameBitsCapacity> rawBits_{};      // frame bits as received, one bit per byte
  int rawCount_ = 0;
  std::array<uint8_t, kFrameBitsCapacity> messageBits_{};  // data bits in message order, one bit per byte
  std::array<char, kSentenceCapacity> sentence_{};         // the sentence being built
  int previousBit_ = 0;
  int alternations_ = 0;        // preamble 0/1 changes in a row
  unsigned framesAccepted_ = 0;
  unsigned crcFailures_ = 0;
  unsigned framingFailures_ = 0;
  int messageId_ = 0;
  int rawBitsLimit_;
  bool wholeBytesOnly_ = false;
  SentenceCallback onSentence_;
  FrameCallback onFrame_;
};

// CRC-16 of HDLC (reflected polynomial 0x8408, start 0xFFFF, complemented).
uint16_t aisCrc16(const uint8_t* bytes, int length);
