#pragma once
// Answers of the airport information service, kept per query until they have
// gone unread for six hours. Thread-safe.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class ProxyCache {
 public:
  using Clock = std::function<uint32_t()>;  // Unix time, seconds

  static constexpr uint32_t kLifetimeSeconds = 21600;
  static constexpr uint32_t kPurgeIntervalSeconds = 30;

  explicit ProxyCache(Clock clock = {});

  // The stored text (empty when absent); a hit restarts the entry's lifetime.
  std::string lookup(const std::string& key);
  void store(const std::string& key, const std::string& text);
  std::size_t size() const;

 private:
  struct Entry {
    std::string text;
    uint32_t time = 0;
    uint32_t lifetime = kLifetimeSeconds;
    bool refreshOnRead = true;
  };
  void purge(uint32_t now);  // with mutex_ held

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  uint32_t lastPurge_ = 0;
};
