#pragma once
// AIS messages as bit vectors, and their NMEA 0183 form.
//
// The generator reads "!AIVDM" sentences, reassembles multi-sentence messages
// and de-armours the payload into message bits; it also writes the sentences a
// receiver prints for a message, to compare a decode with what was sent.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

using AisBits = std::vector<uint8_t>;  // one bit (0 or 1) per element, first bit first

struct AisMessage {
  AisBits bits;      // message bits without fill bits
  char channel = 0;  // 'A', 'B', or 0 when the sentence names no usable channel
};

struct SentenceReadResult {
  std::vector<AisMessage> messages;
  unsigned sentencesRead = 0;
  unsigned sentencesSkipped = 0;  // bad checksum, malformed fields, incomplete groups
};

// Reads one sentence per line; text before '!' and after the checksum is ignored.
SentenceReadResult readSentences(std::istream& in);
SentenceReadResult readSentences(const std::string& text);

// Builds messages field by field, most significant bit first.
class AisBitWriter {
 public:
  AisBitWriter& put(uint64_t value, int width);
  AisBitWriter& putSigned(int64_t value, int width);
  // Six-bit text, padded with '@' (0) to `characters`.
  AisBitWriter& putText(const std::string& text, int characters);
  const AisBits& bits() const { return bits_; }

 private:
  AisBits bits_;
};

// The message bits a receiver checks: padded with 0s to a whole byte, as the
// frame carries them.
AisBits padToBytes(const AisBits& bits);

// The sentences a receiver writes for `bits` (already a whole number of bytes)
// on `channel` with sequential identifier `id` (used when more than one).
std::vector<std::string> encodeSentences(const AisBits& bits, char channel, int id);

// Message type (first six bits), or -1 for fewer than six bits.
int messageType(const AisBits& bits);

// XOR of the characters between '!' and '*'.
unsigned nmeaChecksum(const std::string& body);
