/*
 * Builds ACARS transmissions as bytes and bits. encodeBlock checks field lengths and gives each
 * character odd parity, blockCheckSequence runs a bitwise CRC over the encoded block, and
 * encodeTransmission puts pre-key, sync and SOH before the block and the CRC and DEL after it.
 * toBits lays bytes out least significant bit first. expectedFields starts from the same block but
 * predicts what a receiver reports, applying the same padding as encodeBlock and then splitting
 * the text part.
 */
#include "AcarsFrame.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace acarsgen {

uint8_t withOddParity(uint8_t c) {
  // Bit 7 is cleared first, so parity is always computed from the 7 data bits. Example: 'A' (0x41)
  // has two set bits and becomes 0xC1; 'C' (0x43) has three and stays 0x43.
  c &= 0x7F;
  return std::popcount(c) % 2 == 0 ? static_cast<uint8_t>(c | 0x80) : c;
}

namespace {

void append(std::vector<uint8_t>& out, const std::string& s, const char* what) {
  for (char ch : s) {
    const auto b = static_cast<uint8_t>(ch);
    // A byte needing bit 7 is rejected, because the parity bit would overwrite it.
    if (b > 0x7F) throw std::invalid_argument(std::string("ACARS ") + what + " holds a byte above 0x7F");
    out.push_back(withOddParity(b));
  }
}

void requireAtMost(const std::string& s, std::size_t n, const char* what) {
  if (s.size() > n) {
    throw std::invalid_argument(std::string("ACARS ") + what + " longer than " + std::to_string(n));
  }
}

}  // namespace

std::vector<uint8_t> encodeBlock(const AcarsBlock& block) {
  requireAtMost(block.addr, 7, "address");
  if (block.label.size() != 2) throw std::invalid_argument("ACARS label must be 2 characters");
  requireAtMost(block.msgno, 4, "msgno");
  requireAtMost(block.flightid, 6, "flight id");
  requireAtMost(block.text, 220, "text");

  std::vector<uint8_t> out;
  append(out, std::string(1, block.mode), "mode");
  // The length checks above keep each pad count from wrapping; "N17" is sent as "....N17".
  append(out, std::string(7 - block.addr.size(), '.') + block.addr, "address");
  append(out, std::string(1, block.ack), "ack");
  append(out, block.label, "label");
  append(out, std::string(1, block.blockid), "block id");
  if (block.hasText) {
    // msgno and flight id follow STX only on a downlink (digit block id); an uplink's text follows
    // STX directly.
    out.push_back(withOddParity(kStx));
    if (block.isDownlink()) {
      append(out, std::string(4 - block.msgno.size(), '0') + block.msgno, "msgno");
      append(out, block.flightid + std::string(6 - block.flightid.size(), ' '), "flight id");
    }
    append(out, block.text, "text");
  }
  // The terminator belongs to the block, so it is part of the CRC input.
  out.push_back(withOddParity(block.etb ? kEtb : kEtx));
  return out;
}

uint16_t blockCheckSequence(const std::vector<uint8_t>& bytes) {
  // Reflected form of x^16 + x^12 + x^5 + 1 (0x1021 → 0x8408), which processes
  // each byte least significant bit first, as the bits go out.
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    // XOR the byte into the low end, then shift right eight times, folding in 0x8408 whenever a 1
    // bit drops out.
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> encodeTransmission(const AcarsBlock& block, int prekeyChars) {
  // A negative pre-key count gives no pre-key; the 0xFF bytes are used as they are, without parity
  // adjustment.
  std::vector<uint8_t> out(static_cast<std::size_t>(prekeyChars > 0 ? prekeyChars : 0), 0xFF);
  for (uint8_t c : {uint8_t{'+'}, uint8_t{'*'}, kSyn, kSyn, kSoh}) out.push_back(withOddParity(c));
  const std::vector<uint8_t> body = encodeBlock(block);
  // The CRC covers only the block, so sync and SOH lie outside it.
  const uint16_t bcs = blockCheckSequence(body);
  out.insert(out.end(), body.begin(), body.end());
  // Low byte first; the CRC bytes get no parity bit.
  out.push_back(static_cast<uint8_t>(bcs & 0xFF));
  out.push_back(static_cast<uint8_t>(bcs >> 8));
  out.push_back(withOddParity(kDel));
  return out;
}

std::vector<uint8_t> toBits(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> bits;
  bits.reserve(bytes.size() * 8);
  for (uint8_t b : bytes) {
    // Example: 0x02 gives 0, 1, 0, 0, 0, 0, 0, 0.
    for (int i = 0; i < 8; ++i) bits.push_back(static_cast<uint8_t>((b >> i) & 1));
  }
  return bits;
}

ExpectedFields expectedFields(const AcarsBlock& block) {
  ExpectedFields f;
  f.mode = block.mode;
  const auto firstNonDot = block.addr.find_first_not_of('.');
  // Only leading dots are stripped; an empty or all-dot address reports as empty.
  f.addr = firstNonDot == std::string::npos ? std::string() : block.addr.substr(firstNonDot);
  f.ack = block.ack;
  f.label = block.label;
  if (f.label.size() == 2 && static_cast<uint8_t>(f.label[1]) == kDel) f.label[1] = 'd';
  // A zero block id is reported as a space.
  f.blockid = block.blockid == 0 ? ' ' : block.blockid;
  // The text part as sent, then split the way the receiver splits it.
  std::string part;
  if (block.hasText) {
    if (block.isDownlink()) {
      part = std::string(4 - block.msgno.size(), '0') + block.msgno + block.flightid +
             std::string(6 - block.flightid.size(), ' ');
    }
    part += block.text;
  }
  // The comparison is on byte values, so a letter block id (above '9') keeps the whole text part
  // unsplit.
  const bool split = static_cast<uint8_t>(block.mode) <= 'Z' && static_cast<uint8_t>(f.blockid) <= '9';
  std::string text = part;
  if (split) {
    // Example: msgno M01A, flight XX1234 and text HELLO give the part M01AXX1234HELLO, which
    // splits into M01A, XX1234 and HELLO; a part of 10 bytes or fewer leaves the text empty.
    f.msgno = part.substr(0, std::min<std::size_t>(4, part.size()));
    f.flightid = part.size() > 4 ? part.substr(4, 6) : std::string();
    text = part.size() > 10 ? part.substr(10) : std::string();
  }
  for (char& ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x20 && b != '\r' && b != '\n') ch = '?';
  }
  f.text = text;
  return f;
}

}  // namespace acarsgen
