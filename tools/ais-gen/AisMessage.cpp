/*
 * Converts between NMEA sentences and AIS message bits. readSentences checks each line with
 * parseFragment and collects fragments by sequential identifier and channel field. When a group is
 * complete, appendPayload de-armours it and the last fragment's fill bits are dropped.
 * encodeSentences goes the other way: six-bit armouring, 56-character fragments and a checksum per
 * sentence. AisBitWriter builds message bits field by field, most significant bit first.
 */
#include "AisMessage.h"

#include <cstdio>
#include <istream>
#include <map>
#include <sstream>
#include <utility>

namespace {

bool hexValue(char c, unsigned& v) {
  if (c >= '0' && c <= '9') {
    v = static_cast<unsigned>(c - '0');
  } else if (c >= 'A' && c <= 'F') {
    v = static_cast<unsigned>(c - 'A' + 10);
  } else if (c >= 'a' && c <= 'f') {
    v = static_cast<unsigned>(c - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

// Accepts one or two decimal digits only, so count, number and fill fall in 0..99 before the range
// checks.
bool parseSmallNumber(const std::string& s, int& value) {
  if (s.empty() || s.size() > 2) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Keeps empty fields: "a,,b" gives three parts and an empty string gives one, so the field count
// sees every comma.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

struct Fragment {
  int count = 0;
  int number = 0;
  std::string group;  // sequential identifier and channel field
  char channel = 0;
  std::string payload;
  int fill = 0;
};

bool parseFragment(const std::string& line, Fragment& f) {
  const auto bang = line.find('!');
  if (bang == std::string::npos) return false;
  const auto star = line.find('*', bang);
  // Two characters must follow '*' for the hex checksum; anything after them is ignored.
  if (star == std::string::npos || star + 2 >= line.size()) return false;
  unsigned hi = 0;
  unsigned lo = 0;
  if (!hexValue(line[star + 1], hi) || !hexValue(line[star + 2], lo)) return false;
  const std::string body = line.substr(bang + 1, star - bang - 1);
  if (nmeaChecksum(body) != (hi << 4 | lo)) return false;
  const auto fields = split(body, ',');
  if (fields.size() != 7) return false;
  const std::string& kind = fields[0];
  // Any two-character talker is accepted before VDM or VDO.
  if (kind.size() != 5 || (kind.compare(2, 3, "VDM") != 0 && kind.compare(2, 3, "VDO") != 0)) return false;
  if (!parseSmallNumber(fields[1], f.count) || !parseSmallNumber(fields[2], f.number)) return false;
  if (f.count < 1 || f.number < 1 || f.number > f.count) return false;
  if (!parseSmallNumber(fields[6], f.fill) || f.fill > 5) return false;
  const std::string& ch = fields[4];
  // Channel stays 0 unless the field is A/B or 1/2. The group key uses the raw field text, so "A"
  // and "1" fragments never join.
  f.channel = 0;
  if (ch == "A" || ch == "1") f.channel = 'A';
  if (ch == "B" || ch == "2") f.channel = 'B';
  f.group = fields[3] + "," + ch;
  f.payload = fields[5];
  for (char c : f.payload) {
    // Armour characters are '0'..'W' (48..87) and '`'..'w' (96..119); the eight characters between
    // them are rejected.
    if (c < 48 || c > 119 || (c > 87 && c < 96)) return false;
  }
  return true;
}

void appendPayload(AisBits& bits, const std::string& payload) {
  for (char c : payload) {
    // Reverses the armouring by closing the eight-character gap: 'W' (87) gives 39, '`' (96) gives
    // 48 - 8 = 40, and 'w' (119) gives 63.
    unsigned v = static_cast<unsigned>(c) - 48;
    if (v > 40) v -= 8;
    for (int j = 5; j >= 0; --j) bits.push_back(static_cast<uint8_t>((v >> j) & 1));
  }
}

}  // namespace

unsigned nmeaChecksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return sum;
}

SentenceReadResult readSentences(std::istream& in) {
  SentenceReadResult result;
  std::map<std::string, std::vector<Fragment>> open;  // by group, fragments so far
  std::string line;
  while (std::getline(in, line)) {
    if (line.find('!') == std::string::npos) continue;
    ++result.sentencesRead;
    Fragment f;
    if (!parseFragment(line, f)) {
      ++result.sentencesSkipped;
      continue;
    }
    // Fragments are keyed by group, so messages with different identifiers or channels can
    // interleave and still reassemble.
    auto& parts = open[f.group];
    // A new first fragment discards any unfinished group under the same key and counts its
    // sentences as skipped.
    if (f.number == 1) {
      result.sentencesSkipped += static_cast<unsigned>(parts.size());  // an unfinished earlier group
      parts.clear();
    }
    // Fragments must arrive in order with the same total. For example, fragments 1 then 3 of 3
    // discard both, and both count as skipped.
    if (static_cast<int>(parts.size()) + 1 != f.number || (!parts.empty() && parts.front().count != f.count)) {
      result.sentencesSkipped += static_cast<unsigned>(parts.size()) + 1;
      parts.clear();
      continue;
    }
    parts.push_back(f);
    if (f.number < f.count) continue;
    AisMessage message;
    message.channel = f.channel;
    for (const auto& part : parts) appendPayload(message.bits, part.payload);
    const int fill = parts.back().fill;
    // A fill larger than the decoded bits, such as an empty payload with fill 2, drops the whole
    // group.
    if (static_cast<int>(message.bits.size()) < fill) {
      result.sentencesSkipped += static_cast<unsigned>(parts.size());
    } else {
      message.bits.resize(message.bits.size() - static_cast<std::size_t>(fill));
      result.messages.push_back(std::move(message));
    }
    parts.clear();
  }
  // Groups still open at end of input count as skipped.
  for (const auto& [group, parts] : open) result.sentencesSkipped += static_cast<unsigned>(parts.size());
  return result;
}

SentenceReadResult readSentences(const std::string& text) {
  std::istringstream in(text);
  return readSentences(in);
}

AisBitWriter& AisBitWriter::put(uint64_t value, int width) {
  for (int j = width - 1; j >= 0; --j) bits_.push_back(static_cast<uint8_t>((value >> j) & 1));
  return *this;
}

AisBitWriter& AisBitWriter::putSigned(int64_t value, int width) {
  // Masks the two's-complement value to `width` bits, so -128 in 8 bits becomes 0x80.
  return put(static_cast<uint64_t>(value) & ((width >= 64) ? ~0ULL : ((1ULL << width) - 1)), width);
}

AisBitWriter& AisBitWriter::putText(const std::string& text, int characters) {
  for (int i = 0; i < characters; ++i) {
    unsigned c = i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) : '@';
    // Six-bit ASCII: '@'..'_' are 0..31, ' '..'?' are 32..63.
    const unsigned v = c >= 64 ? c - 64 : c;
    put(v & 0x3F, 6);
  }
  return *this;
}

AisBits padToBytes(const AisBits& bits) {
  AisBits padded = bits;
  while (padded.size() % 8 != 0) padded.push_back(0);
  return padded;
}

int messageType(const AisBits& bits) {
  if (bits.size() < 6) return -1;
  int type = 0;
  // Reads the first six bits as an unsigned number, most significant first.
  for (int i = 0; i < 6; ++i) type = type << 1 | bits[static_cast<std::size_t>(i)];
  return type;
}

std::vector<std::string> encodeSentences(const AisBits& bits, char channel, int id) {
  AisBits padded = bits;
  int fill = 0;
  // `fill` counts the zeros added to reach a multiple of six. 168 bits need none; 424 bits need 2,
  // since 424 = 70 × 6 + 4.
  while (padded.size() % 6 != 0) {
    padded.push_back(0);
    ++fill;
  }
  std::string payload;
  for (std::size_t i = 0; i < padded.size(); i += 6) {
    unsigned v = 0;
    for (std::size_t j = 0; j < 6; ++j) v = v << 1 | padded[i + j];
    // Armouring maps 0..39 to '0'..'W' and 40..63 to '`'..'w', skipping the same gap appendPayload
    // closes.
    payload += static_cast<char>(v < 40 ? v + 48 : v + 56);
  }
  // Splits into sentences of up to 56 characters, and an empty payload still yields one sentence.
  // For example, 426 padded bits make 71 characters, sent as 56 + 15.
  const std::size_t total = payload.empty() ? 1 : (payload.size() + 55) / 56;
  std::vector<std::string> sentences;
  for (std::size_t k = 0; k < total; ++k) {
    std::string body = "AIVDM," + std::to_string(total) + "," + std::to_string(k + 1) + ",";
    // The identifier is written only when there is more than one sentence; otherwise the field
    // stays empty.
    if (total > 1) body += std::to_string(id);
    body += std::string(",") + channel + "," + payload.substr(k * 56, 56) + "," +
            std::to_string(k + 1 == total ? fill : 0);
    char check[4];
    // The XOR of bytes fits in 0..255, so two upper-case hex digits plus the terminator fill the
    // buffer.
    std::snprintf(check, sizeof check, "%02X", nmeaChecksum(body));
    sentences.push_back("!" + body + "*" + check);
  }
  return sentences;
}
