/*
 * Keeps texts in a mutex-guarded map, reading the clock before locking. lookup and store both call
 * purge first, which sweeps expired entries at most once every 30 seconds.
 */
#include "ProxyCache.h"

#include <ctime>
#include <utility>

ProxyCache::ProxyCache(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return static_cast<uint32_t>(std::time(nullptr)); })) {}

void ProxyCache::purge(uint32_t now) {
  if (now - lastPurge_ < kPurgeIntervalSeconds) return;
  lastPurge_ = now;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Unsigned differences: an entry stored at 1000 with lifetime 21600 is dropped by the first
    // purge at 22600 or later.
    if (now - it->second.time >= it->second.lifetime) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string ProxyCache::lookup(const std::string& key) {
  const uint32_t now = clock_();
  std::lock_guard<std::mutex> guard(mutex_);
  purge(now);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return "";
  if (!found->second.text.empty() && found->second.refreshOnRead) found->second.time = now;
  return found->second.text;
}

void ProxyCache::store(const std::string& key, const std::string& text) {
  const uint32_t now = clock_();
  std::lock_guard<std::mutex> guard(mutex_);
  purge(now);
  entries_[key] = Entry{text, now, kLifetimeSeconds, true};
}

std::size_t ProxyCache::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}
