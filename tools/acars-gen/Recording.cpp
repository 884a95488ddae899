/*
 * Streams the recording chunk by chunk. Each render call zeroes a float buffer of interleaved I/Q
 * values and lets every transmission that overlaps the chunk add itself. It then adds noise over
 * the whole chunk and rounds to bytes. position_ and firstActive_ carry over between calls, so
 * calls must follow one another in order until render returns 0.
 */
#include "Recording.h"

#include <algorithm>
#include <cmath>

namespace acarsgen {

RecordingRenderer::RecordingRenderer(std::vector<Transmission> transmissions, uint64_t totalSamples,
                                     double noiseSigma, uint64_t noiseSeed)
    : transmissions_(std::move(transmissions)),
      totalSamples_(totalSamples),
      noiseSigma_(static_cast<float>(noiseSigma)),
      noise_(noiseSeed) {
  // A stable sort keeps transmissions with equal starts in their given order, so the float sums,
  // and therefore the output bytes, are the same on every run.
  std::stable_sort(transmissions_.begin(), transmissions_.end(),
                   [](const Transmission& a, const Transmission& b) { return a.firstSample() < b.firstSample(); });
}

std::size_t RecordingRenderer::render(uint8_t* out, std::size_t maxSamples) {
  const auto count = static_cast<std::size_t>(std::min<uint64_t>(maxSamples, totalSamples_ - position_));
  if (count == 0) return 0;
  work_.assign(count * 2, 0.0f);
  const auto first = static_cast<int64_t>(position_);
  const auto last = first + static_cast<int64_t>(count);  // exclusive

  for (std::size_t i = firstActive_; i < transmissions_.size(); ++i) {
    const Transmission& t = transmissions_[i];
    // Sorted by start, so no later transmission reaches into this chunk either.
    if (t.firstSample() >= last) break;
    // Transmissions that ended before this chunk are skipped inside addTo, which clips to its own
    // sample range.
    t.addTo(work_.data(), first, count);
  }
  // Transmissions are sorted by start, so only a leading run of them can have
  // ended for good.
  while (firstActive_ < transmissions_.size() &&
         transmissions_[firstActive_].lastSample() < first) {
    ++firstActive_;
  }
  if (noiseSigma_ > 0.0f) noise_.add(work_.data(), work_.size(), noiseSigma_);
  quantize(work_.data(), out, work_.size());
  position_ += count;
  return count;
}

void quantize(const float* values, uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Adding 128.5 and taking the floor rounds to the nearest value, with halves rounding up. For
    // example, 3.4 becomes 131, -0.5 becomes 128, and 127.6 becomes 256, which is then clipped to
    // 255.
    const float v = std::floor(values[i] + 128.5f);
    out[i] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
}

}  // namespace acarsgen
