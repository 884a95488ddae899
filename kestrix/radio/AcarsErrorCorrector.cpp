/*
 * Corrects a damaged ACARS block by trying the error patterns that the characters' odd parity
 * points at. A table built once on first use gives the syndrome of each bit position and, back,
 * the position of each single-error syndrome. correct() finds the bad-parity characters and the
 * syndrome, then offers each fitting pattern to a Search, which keeps the lightest one and counts
 * ties. Only a unique winner whose bits were all weak decisions is flipped, and then the bytes are
 * checked again.
 */
#include "AcarsErrorCorrector.h"

#include <bit>
#include <vector>

#include "AcarsBlockDecoder.h"

namespace {

constexpr std::size_t kMaxBits = 8 * AcarsErrorCorrector::kMaxBytes;

struct SyndromeTables {
  std::array<uint16_t, kMaxBits> ofPosition{};
  std::vector<int16_t> position;  // by syndrome; −1 when no single error gives it

  // Builds x^p mod g by multiplying by x each step and subtracting g (0x11021) when bit 16
  // appears: p = 15 gives 0x8000, p = 16 gives 0x10000 ^ 0x11021 = 0x1021.
  SyndromeTables() : position(65536, -1) {
    uint32_t s = 1;
    for (std::size_t p = 0; p < kMaxBits; ++p) {
      ofPosition[p] = static_cast<uint16_t>(s);
      position[s] = static_cast<int16_t>(p);
      s <<= 1;
      if (s & 0x10000u) s ^= 0x11021u;
    }
  }
};

const SyndromeTables& tables() {
  // A function-local static, so the tables are built once on first use.
  static const SyndromeTables t;
  return t;
}

// Up to three bit positions, as indices in sending order (8 × byte + bit).
struct Pattern {
  int weight = 0;
  std::array<int, 3> bits{};
};

class Search {
 public:
  Search(std::size_t count, uint16_t syndrome) : count_(count), totalBits_(8 * count), syndrome_(syndrome) {}

  // Syndrome of the bit at sending index s.
  uint16_t of(int s) const { return tables().ofPosition[totalBits_ - 1 - static_cast<std::size_t>(s)]; }
  // Sending index of the single error that leaves `rest`, or −1.
  int single(uint16_t rest) const {
    // Table positions count from the last bit; a position past this block's length cannot be in
    // it. With count 10 (80 bits), p = 0 is sending index 79, the last bit of the second check
    // character.
    const int p = tables().position[rest];
    if (p < 0 || static_cast<std::size_t>(p) >= totalBits_) return -1;
    return static_cast<int>(totalBits_) - 1 - p;
  }
  // The check characters are the last two bytes: with count 10, indices 64 to 79.
  bool inCheckCharacters(int s) const { return s >= static_cast<int>(8 * (count_ - 2)); }

  void offer(std::initializer_list<int> bits) {
    const int weight = static_cast<int>(bits.size());
    // A lighter pattern replaces the held one and clears the ties, a heavier one is ignored, and
    // one of equal weight only counts as a tie, so offers need not arrive lightest first.
    if (best_.weight != 0 && weight > best_.weight) return;
    if (best_.weight == weight) {
      ++ties_;
      return;
    }
    best_.weight = weight;
    ties_ = 0;
    int i = 0;
    for (int b : bits) best_.bits[static_cast<std::size_t>(i++)] = b;
  }

  const Pattern& best() const { return best_; }
  bool unique() const { return best_.weight != 0 && ties_ == 0; }
  uint16_t syndrome() const { return syndrome_; }

 private:
  std::size_t count_;
  std::size_t totalBits_;
  uint16_t syndrome_;
  Pattern best_;
  int ties_ = 0;
};

bool oddParity(uint8_t b) { return (std::popcount(b) & 1) == 1; }

}  // namespace

uint16_t AcarsErrorCorrector::syndromeOfPosition(std::size_t p) { return tables().ofPosition[p % kMaxBits]; }

uint16_t AcarsErrorCorrector::syndrome(const uint8_t* bytes, std::size_t count) {
  uint16_t reg = 0;
  // The same register update the block decoder uses, run over the check characters too, so a good
  // block leaves 0.
  for (std::size_t i = 0; i < count; ++i) reg = AcarsBlockDecoder::updateCheck(reg, bytes[i]);
  return reg;
}

AcarsErrorCorrector::Result AcarsErrorCorrector::correct(uint8_t* bytes, std::size_t count, const float* reliability,
                                                         float weakLimit) {
  Result result;
  // Fewer than three bytes or more than kMaxBytes: rejected with the bytes untouched.
  if (count < 3 || count > kMaxBytes) return result;
  const std::size_t blockBytes = count - 2;
  std::array<int, kMaxBadCharacters> bad{};
  int badCount = 0;
  // Only block characters carry parity; a fourth bad one ends the search before any byte is
  // changed.
  for (std::size_t i = 0; i < blockBytes; ++i) {
    if (oddParity(bytes[i])) continue;
    if (badCount == kMaxBadCharacters) return result;
    bad[static_cast<std::size_t>(badCount++)] = static_cast<int>(i);
  }
  const uint16_t s = syndrome(bytes, count);
  if (s == 0) {
    result.accepted = badCount == 0;  // bad parity with a clean check: four or more errors
    return result;
  }

  Search search(count, s);
  switch (badCount) {
    case 0: {
      // No parity error: either one bit in a check character or two bits inside one block
      // character; requiring second > first counts each pair once.
      const int only = search.single(s);
      if (only >= 0 && search.inCheckCharacters(only)) search.offer({only});
      for (std::size_t c = 0; c < blockBytes; ++c) {
        for (int i = 0; i < 8; ++i) {
          const int first = static_cast<int>(8 * c) + i;
          const int second = search.single(static_cast<uint16_t>(s ^ search.of(first)));
          if (second > first && second < static_cast<int>(8 * c + 8)) search.offer({first, second});
        }
      }
      break;
    }
    case 1:
    case 2: {
      const int c1 = bad[0];
      const int c2 = badCount == 2 ? bad[1] : -1;
      // With one bad character the inner loop runs once with b = −1; a zero remainder completes
      // the pattern, otherwise one more bit must lie in the check characters.
      for (int i = 0; i < 8; ++i) {
        const int a = 8 * c1 + i;
        for (int j = 0; j < (c2 >= 0 ? 8 : 1); ++j) {
          const int b = c2 >= 0 ? 8 * c2 + j : -1;
          const auto rest = static_cast<uint16_t>(s ^ search.of(a) ^ (b >= 0 ? search.of(b) : 0));
          if (rest == 0) {
            if (b >= 0) search.offer({a, b});
            else search.offer({a});
            continue;
          }
          const int extra = search.single(rest);
          if (extra < 0 || !search.inCheckCharacters(extra)) continue;
          if (b >= 0) search.offer({a, b, extra});
          else search.offer({a, extra});
        }
      }
      break;
    }
    case 3:
      // Three bad characters: the third bit must fall inside the third character; a further
      // check-character bit would make four.
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          const int a = 8 * bad[0] + i;
          const int b = 8 * bad[1] + j;
          const int c = search.single(static_cast<uint16_t>(s ^ search.of(a) ^ search.of(b)));
          if (c >= 8 * bad[2] && c < 8 * bad[2] + 8) search.offer({a, b, c});
        }
      }
      break;
    default:
      break;
  }
  // No pattern, or two of the lightest weight: rejected with the bytes untouched.
  if (!search.unique()) return result;
  const Pattern& p = search.best();
  for (int k = 0; k < p.weight; ++k) {
    const int bit = p.bits[static_cast<std::size_t>(k)];
    // Reliabilities are indexed by sending bit index; one firm bit rejects the whole pattern
    // before anything changes.
    if (reliability != nullptr && reliability[bit] > weakLimit) return result;
  }
  const auto flip = [&] {
    for (int k = 0; k < p.weight; ++k) {
      const int bit = p.bits[static_cast<std::size_t>(k)];
      // Sending index 8 × byte + bit, bit 0 being the byte's lowest bit.
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
  };
  flip();
  bool consistent = syndrome(bytes, count) == 0;
  for (std::size_t i = 0; i < blockBytes && consistent; ++i) consistent = oddParity(bytes[i]);
  if (!consistent) {  // cannot happen with the patterns above; kept as the rule
    // Flipping again restores the bytes, so a rejected block leaves exactly as it came.
    flip();
    return result;
  }
  result.accepted = true;
  result.correctedBits = p.weight;
  return result;
}
