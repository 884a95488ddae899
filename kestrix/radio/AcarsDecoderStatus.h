#pragma once
// What both ACARS decoders tell about their channel, readable from any thread
// (a metrics page, a status line) while the channel thread runs.

#include <cstdint>
#include <optional>

class AcarsDecoderStatus {
 public:
  // The channel frequency, Hz.
  virtual uint32_t frequency() const = 0;
  // Blocks delivered to the sink so far.
  virtual uint64_t deliveredBlocks() const = 0;
  // Blocks whose block check failed (and could not be corrected) so far.
  virtual uint64_t failedBlockChecks() const = 0;
  // The channel's noise floor, dB full scale; nothing before the first 10 ms.
  virtual std::optional<float> noiseFloorDb() const = 0;

 protected:
  ~AcarsDecoderStatus() = default;
};
