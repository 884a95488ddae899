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

  static constexpr int kFrameBitsCapacity = 450;  // raw and message bit buffers
  static constexpr int kRawBitsLimit = 449;       // a frame reaching this many raw bits is dropped
  static constexpr int kSentenceCapacity = 100;
  static constexpr int kBitsPerSentence = 336;    // 56 payload characters

  // The sentence without line ending; once per sentence, in order.
  using SentenceCallback = std::function<void(const char* sentence)>;

  // `channel` is 'A' or 'B', the letter written into each sentence.
  explicit AisFrameDecoder(char channel, SentenceCallback onSentence = {});

  void setSentenceCallback(SentenceCallback onSentence) { onSentence_ = std::move(onSentence); }

  // Feeds one decoded bit (0 or 1).
  void decodeBit(int bit);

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
  SentenceCallback onSentence_;
};

// CRC-16 of HDLC (reflected polynomial 0x8408, start 0xFFFF, complemented).
uint16_t aisCrc16(const uint8_t* bytes, int length);
