#pragma once
// Finds the start of an ACARS block in matched-filter outputs taken every half
// bit on a free-running grid.
//
// Coherent MSK detection (see MskMatchedFilter) reads bit k as
// s(b_k)·j^k·e^{jφ}, s(b) = 2b − 1, for one unknown phase φ that also holds
// the audio phase of the transmitter and the polarity. So the 40 known bits
// '+' '*' SYN SYN SOH form a reference sequence r_k = s(b_k)·j^k, and the
// magnitude of Σ y_k·conj(r_k) peaks where the grid meets the sync's bit
// instants, whatever φ; its angle is φ. The search is normalised by the
// energy of the samples it used, so it does not depend on the level.
//
// The pre-key before the sync is a steady 2,400 Hz tone, which the filter
// turns into a phasor turning a quarter turn per bit, an eighth per grid
// step. Undone, the phasor stands still, and a running average keeps most
// of the running power. That arms the search for the next kArmBits bits, so
// the correlation only runs where a transmission begins.

#include <array>
#include <complex>
#include <cstdint>

class AcarsSyncSearch {
 public:
  static constexpr int kSyncBits = 40;                  // '+' '*' SYN SYN SOH
  static constexpr int kHistory = 2 * kSyncBits;        // grid samples the correlation spans
  static constexpr int kArmBits = 96;                   // bits the search stays armed after the pre-key
  static constexpr float kPrekeyShare = 0.5f;           // |mean|² / mean power that counts as pre-key
  static constexpr float kPrekeySmoothing = 1.0f / 32.0f;
  static constexpr float kSyncThreshold = 0.4f;         // |C|² / (bits · energy) that counts as a sync

  struct Found {
    int64_t grid = 0;                // grid index of the last sync bit (SOH's eighth)
    float score = 0.0f;              // normalised correlation, 0 … 1
  };

  AcarsSyncSearch();

  // One grid sample (index `grid`, consecutive calls consecutive indices).
  // Returns true once a sync has been found; its position is in found().
  bool push(int64_t grid, std::complex<float> y, bool carrierPresent);

  // Forgets everything (after a block, so its own tail cannot arm a search).
  void reset();

  const Found& found() const { return found_; }
  bool armed() const { return armedUntil_ > lastGrid_; }

  // r_k of sync bit k (0 … 39).
  static std::complex<float> reference(int k);

 private:
  float correlate(int64_t grid) const;

  std::array<std::complex<float>, kHistory> history_{};
  std::array<float, kHistory> power_{};
  std::complex<float> prekeyMean_{};
  float prekeyPower_ = 0.0f;
  int64_t armedUntil_ = -1;
  int64_t lastGrid_ = -1;
  float bestScore_ = 0.0f;
  int64_t bestGrid_ = -1;
  Found found_;
};
