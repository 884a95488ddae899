#pragma once
// When each buffer of a replayed recording is due: the recording plays at the
// sample rate the program set, times the replay speed.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>

class ReplayPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `sampleRate` complex samples per second (2 bytes each), `speed` > 0.
  ReplayPacer(uint32_t sampleRate, double speed, Clock::time_point start)
      : bytesPerSecond_(2.0 * sampleRate * speed), start_(start) {}

  // The moment by which `bytesDelivered` bytes have played out in real time.
  Clock::time_point dueAfter(uint64_t bytesDelivered) const {
    const double seconds = static_cast<double>(bytesDelivered) / bytesPerSecond_;
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

 private:
  double bytesPerSecond_;
  Clock::time_point start_;
};

// RTLSDR_REPLAY_SPEED as a positive finite factor; anything else gives 1.
inline double parseReplaySpeed(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0) return 1.0;
  return value;
}
