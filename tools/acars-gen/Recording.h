#pragma once
// Renders a recording the way an RTL2832U delivers it: unsigned 8-bit
// interleaved I/Q, one byte v standing for the sample value v − 128.
// Transmissions are summed as complex baseband around the centre frequency,
// white Gaussian noise of `noiseSigma` per component is added over the whole
// band, and each value is rounded and clipped to 0 … 255. Rendering streams in
// chunks, so recordings of any length need only one chunk of memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Noise.h"
#include "Transmission.h"

namespace acarsgen {

class RecordingRenderer {
 public:
  // `transmissions` in any order; `totalSamples` complex samples in all.
  RecordingRenderer(std::vector<Transmission> transmissions, uint64_t totalSamples, double noiseSigma,
                    uint64_t noiseSeed);

  // Writes the next min(maxSamples, remaining) complex samples (2 bytes each)
  // to `out` and returns how many were written; 0 at the end.
  std::size_t render(uint8_t* out, std::size_t maxSamples);

  uint64_t position() const { return position_; }
  uint64_t totalSamples() const { return totalSamples_; }

 private:
  std::vector<Transmission> transmissions_;  // sorted by start
  uint64_t totalSamples_;
  float noiseSigma_;
  GaussianNoise noise_;
  uint64_t position_ = 0;
  std::size_t firstActive_ = 0;  // transmissions before it have ended
  std::vector<float> work_;
};

// Rounds and clips interleaved float values (sample value, centred on 0) to
// unsigned bytes.
void quantize(const float* values, uint8_t* out, std::size_t count);

}  // namespace acarsgen
