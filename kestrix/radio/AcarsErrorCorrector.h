#pragma once
// Bit-error correction of an ACARS block with its block check sequence.
//
// The check register divides the bits of the block and its two check
// characters by g(x) = x^16 + x^12 + x^5 + 1 and is left at 0 by a good
// block. What is left otherwise, the syndrome, is the XOR of x^p mod g(x) over
// the error positions p (counted from the last bit). g has no repeated
// syndromes for a single bit within 32,767 bits, so a table from syndrome to
// position finds a lone error at once, and a pair or triple is found by
// trying each combination in the characters the parity points at.
//
// Every block character carries odd parity, so a character with one error
// shows itself; the check characters do not. The patterns tried, the fewest
// bits first:
//   - no character with bad parity: one bit of the check characters, or two
//     bits in one character (which keeps its parity);
//   - one to three characters with bad parity: one bit in each, and with one
//     or two such characters also one bit of the check characters.
// A correction is taken only when exactly one pattern of the smallest weight
// fits, every character's parity then agrees and the check register is 0.
// With per-bit reliabilities, every bit to flip must also have been a
// doubtful decision: a wrong pattern picks bits at random, most of them
// decided firmly, which cuts the rate of false corrections by far.

#include <array>
#include <cstddef>
#include <cstdint>

class AcarsErrorCorrector {
 public:
  static constexpr int kMaxBadCharacters = 3;
  static constexpr std::size_t kMaxBytes = 600;  // block, terminator and check characters
  static constexpr float kAnyReliability = 1e30f;

  struct Result {
    bool accepted = false;
    int correctedBits = 0;
  };

  // `bytes`: block characters through the terminator, then the two check
  // characters (count ≥ 3, at most kMaxBytes). Corrects in place when it can.
  // `reliability` (optional): 8 values per byte, bit 0 first; a bit is only
  // flipped when its value is at most `weakLimit`.
  static Result correct(uint8_t* bytes, std::size_t count, const float* reliability = nullptr,
                        float weakLimit = kAnyReliability);

  // The check register after all `count` bytes (0 for a good block).
  static uint16_t syndrome(const uint8_t* bytes, std::size_t count);

  // x^p mod g(x): the syndrome of a single error p bits from the end.
  static uint16_t syndromeOfPosition(std::size_t p);
};
