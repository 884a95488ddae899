#pragma once
// Drops the second copy of a message heard within the same second (two
// channels, or the radio and a network input delivering the same block).
// Messages are found by a 32-bit hash of their content and then compared
// field by field, so two different messages whose hashes collide are both
// kept.

#include <cstdint>
#include <mutex>
#include <string>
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
  // The fields the hash covers, kept to tell colliding messages apart.
  struct Content {
    char mode = 0;
    char ack = 0;
    char blockid = 0;
    std::string addr, label, msgno, flightid, text;
    static Content of(const Message& message);
    bool operator==(const Content& other) const = default;
  };
  struct Seen {
    Content content;
    uint32_t time;  // second last seen
  };

  mutable std::mutex mutex_;
  std::unordered_multimap<uint32_t, Seen> seen_;  // by hash
  uint32_t lastCleanup_ = 0;
};
