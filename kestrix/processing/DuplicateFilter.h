#pragma once
// Drops the second copy of a message heard within the same second (two
// channels, or the radio and a network input delivering the same block).
// Messages are told apart by a 32-bit hash only, so two different messages
// whose hashes collide in the same second count as one.

#include <cstdint>
#include <mutex>
#include <unordered_map>

class Message;

class DuplicateFilter {
 public:
  // True when `message` at Unix second `time` was not seen in that second.
  // Records it either way. Thread-safe.
  bool isNew(uint32_t time, const Message& message);

  // The content hash: Boost's 32-bit hash_combine from seed 0 over mode, ack,
  // block id (as unsigned bytes), then every byte of addr, label, msgno,
  // flightid and text.
  static uint32_t hash(const Message& message);

  // Entries currently held (for tests and statistics).
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, uint32_t> seen_;  // hash -> second last seen
  uint32_t lastCleanup_ = 0;
};
