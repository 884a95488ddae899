#include "DuplicateFilter.h"

#include <string>

#include "Message.h"

namespace {

uint32_t rotateLeft(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

// One step of Boost's 32-bit hash_combine (MurmurHash3 mixing). Written out
// so the hash is the same whatever the width of size_t.
void combine(uint32_t& seed, uint32_t value) {
  value *= 0xcc9e2d51u;
  value = rotateLeft(value, 15);
  value *= 0x1b873593u;
  seed ^= value;
  seed = rotateLeft(seed, 13);
  seed = seed * 5 + 0xe6546b64u;
}

void combineBytes(uint32_t& seed, const std::string& text) {
  for (const char c : text) combine(seed, static_cast<unsigned char>(c));
}

}  // namespace

uint32_t DuplicateFilter::hash(const Message& m) {
  uint32_t seed = 0;
  combine(seed, static_cast<unsigned char>(m.mode));
  combine(seed, static_cast<unsigned char>(m.ack));
  combine(seed, static_cast<unsigned char>(m.blockid));
  combineBytes(seed, m.addr);
  combineBytes(seed, m.label);
  combineBytes(seed, m.msgno);
  combineBytes(seed, m.flightid);
  combineBytes(seed, m.text);
  return seed;
}

DuplicateFilter::Content DuplicateFilter::Content::of(const Message& m) {
  return {m.mode, m.ack, m.blockid, m.addr, m.label, m.msgno, m.flightid, m.text};
}

bool DuplicateFilter::isNew(uint32_t time, const Message& message) {
  const uint32_t h = hash(message);
  Content content = Content::of(message);
  std::lock_guard<std::mutex> lock(mutex_);
  // Prune at most every 3 seconds, everything 4 or more seconds old.
  if (time - lastCleanup_ >= 3) {
    for (auto it = seen_.begin(); it != seen_.end();) {
      if (time - it->second.time > 3) {
        it = seen_.erase(it);
      } else {
        ++it;
      }
    }
    lastCleanup_ = time;
  }
  const auto [first, last] = seen_.equal_range(h);
  for (auto it = first; it != last; ++it) {
    if (!(it->second.content == content)) continue;  // a different message with the same hash
    if (it->second.time == time) return false;
    it->second.time = time;
    return true;
  }
  seen_.emplace(h, Seen{std::move(content), time});
  return true;
}

std::size_t DuplicateFilter::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_.size();
}
