#pragma once
// Polls a condition until it holds or a deadline passes. Tests wait on a
// deadline rather than a count of short sleeps, so a loaded machine (a
// sanitizer build, parallel tests) only makes them slower, not fail.

#include <chrono>
#include <thread>

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}
