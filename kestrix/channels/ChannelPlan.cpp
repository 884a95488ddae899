#include "ChannelPlan.h"
#include "SdrException.h"

#include <cstdlib>
#include <ostream>

namespace {

constexpr int64_t kMaxSpanHz = 1380000;
constexpr int64_t kSearchStepHz = 10000;
constexpr int64_t kMinDistanceHz = 10000;
constexpr int64_t kMaxDistanceHz = 690000;
constexpr int64_t kSingleChannelOffsetHz = 20000;

bool acceptable(const std::vector<uint32_t>& sortedHz, int64_t centre) {
  for (uint32_t f : sortedHz) {
    const int64_t distance = std::llabs(static_cast<int64_t>(f) - centre);
    if (distance < kMinDistanceHz || distance > kMaxDistanceHz) return false;
  }
  return true;
}

}  // namespace

uint32_t computeCentreFrequency(const std::vector<uint32_t>& sortedHz, std::ostream& warnings) {
  // A channel at or below the single-channel offset would put the centre at or below 0 Hz.
  if (sortedHz.empty() || sortedHz.front() <= kSingleChannelOffsetHz) throw SdrException("Invalid channel freq", -1);
  if (sortedHz.size() == 1) {
    return static_cast<uint32_t>(static_cast<int64_t>(sortedHz.front()) - kSingleChannelOffsetHz);
  }
  const int64_t lo = sortedHz.front();
  const int64_t hi = sortedHz.back();
  const int64_t span = hi - lo;
  if (span > kMaxSpanHz) throw SdrException("Freqency out of range", -1);

  const int64_t mid = (lo + hi) / 2;
  const int64_t slack = (kMaxSpanHz - span) / 2;
  // Candidates mid, mid-10k, mid+10k, mid-20k, mid+20k, ... The search stops after
  // testing a candidate below the window, or when the last one tested lies above it.
  for (int64_t step = 0;; ++step) {
    const int64_t below = mid - step * kSearchStepHz;
    if (acceptable(sortedHz, below)) return static_cast<uint32_t>(below);
    if (below < mid - slack) break;
    if (step == 0) continue;
    const int64_t above = mid + step * kSearchStepHz;
    if (acceptable(sortedHz, above)) return static_cast<uint32_t>(above);
    if (above > mid + slack) break;
  }
  warnings << "Warning: One of frequencies too close from DC spike" << std::endl;
  return static_cast<uint32_t>(mid);
}
