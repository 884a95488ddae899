#pragma once
// ACARS characters on the air: odd-parity 7-bit characters sent least
// significant bit first, framed as
//
//   pre-key (0xFF …)  '+' '*' SYN SYN SOH
//   mode, address (7), ack, label (2), block id, STX [msgno (4), flight (6)] text
//   ETX | ETB   block check sequence (2)   DEL
//
// The block check sequence is the CRC-16 of every character after SOH up to
// and including the terminator (parity bits included), polynomial
// x^16 + x^12 + x^5 + 1 over the bits in sending order, sent low byte first,
// so that a receiver dividing block + BCS by the polynomial is left with 0.
// (Bit-reflected that is CRC-16/KERMIT.)

#include <cstdint>
#include <string>
#include <vector>

namespace acarsgen {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kSyn = 0x16;
constexpr uint8_t kEtb = 0x17;
constexpr uint8_t kDel = 0x7F;

// One ACARS block as the sender composes it. Strings are sent byte for byte
// (7 bits each); `addr` is padded on the left with '.' to 7 characters.
struct AcarsBlock {
  char mode = '2';
  std::string addr;          // up to 7 characters
  char ack = static_cast<char>(kNak);
  std::string label = "H1";  // exactly 2 bytes (DEL allowed as the second)
  char blockid = '1';        // digit: downlink, letter: uplink
  std::string msgno;         // downlinks: padded on the left with '0' to 4
  std::string flightid;      // downlinks: padded on the right with ' ' to 6
  std::string text;
  bool hasText = true;  // false: ETX right after the block id (no text part)
  bool etb = false;     // end with ETB (more blocks follow) instead of ETX

  // A downlink carries msgno and flight id after STX.
  bool isDownlink() const { return blockid >= '0' && blockid <= '9'; }
};

// Byte with odd parity in bit 7.
uint8_t withOddParity(uint8_t c);

// Mode … terminator, parity included. Throws std::invalid_argument for a field
// that does not fit (address over 7, label not 2, msgno over 4, flight over 6,
// text over 220 bytes, any byte above 0x7F).
std::vector<uint8_t> encodeBlock(const AcarsBlock& block);

// CRC over `bytes` in sending order (least significant bit first), starting
// from 0; the value is sent low byte first.
uint16_t blockCheckSequence(const std::vector<uint8_t>& bytes);

// The whole transmission: `prekeyChars` × 0xFF, sync, SOH, block, BCS, DEL.
std::vector<uint8_t> encodeTransmission(const AcarsBlock& block, int prekeyChars = 16);

// Bits of `bytes` in sending order (least significant bit first).
std::vector<uint8_t> toBits(const std::vector<uint8_t>& bytes);

// The fields as a receiver reports them (address without leading dots, DEL in
// the label as 'd', control characters in the text other than CR and LF as '?').
struct ExpectedFields {
  char mode;
  std::string addr;
  char ack;
  std::string label;
  char blockid;
  std::string msgno;
  std::string flightid;
  std::string text;
};
ExpectedFields expectedFields(const AcarsBlock& block);

}  // namespace acarsgen
