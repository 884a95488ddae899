#pragma once
// Matched filter for 2,400 bit/s MSK audio at 25,000 samples/s, evaluated at
// any instant.
//
// ACARS audio is MSK on an 1,800 Hz centre: a bit that repeats the one before
// is a full cycle of 2,400 Hz (+π/2 against the centre), one that changes it
// half a cycle of 1,200 Hz (−π/2). Mixed down by 1,800 Hz it becomes
// offset-QPSK with half-sine pulses two bits long, each centred on a bit
// boundary, alternately on the real and the imaginary axis. The filter
// matched to that pulse, read at a boundary, gives that bit's symbol on one
// axis free of its neighbours; the other axis holds the neighbours' tails.
// Its response is zero at 1,800 Hz from the centre (the carrier left in the
// audio) and at 3,000 and 4,200 Hz (the steady tones of the mirror image
// that mixing a real signal leaves).
//
// Samples are kept in a ring (with the carrier flag of each); the filter is
// evaluated on demand at fractional sample times, with taps for 16 fractions
// of a sample.

#include <array>
#include <complex>
#include <cstdint>

class MskMatchedFilter {
 public:
  static constexpr double kSampleRateHz = 25000.0;
  static constexpr double kBitRate = 2400.0;
  static constexpr double kSamplesPerBit = kSampleRateHz / kBitRate;  // 10.41…
  static constexpr int kPhases = 16;    // fractional positions of the taps
  static constexpr int kTaps = 24;      // the pulse spans 2 × 10.42 samples: 22 taps, and 2 zeros for whole vectors
  static constexpr int kTapsBefore = 10;
  static constexpr int kRing = 1024;    // samples kept: well over the 40 bits a sync search looks back
  static constexpr int kMixPeriod = 125;  // 1,800 Hz repeats exactly every 125 samples at 25 kS/s

  MskMatchedFilter();

  // One audio sample and its carrier flag.
  void push(float audio, bool carrierPresent) {
    const std::complex<float> m = mix_[static_cast<std::size_t>(mixPosition_)];
    mixPosition_ = mixPosition_ + 1 == kMixPeriod ? 0 : mixPosition_ + 1;
    const auto slot = static_cast<std::size_t>(written_ & (kRing - 1));
    re_[slot] = audio * m.real();
    im_[slot] = audio * m.imag();
    if (slot < static_cast<std::size_t>(kTaps)) {
      re_[slot + kRing] = re_[slot];
      im_[slot + kRing] = im_[slot];
    }
    present_[slot] = carrierPresent ? 1 : 0;
    ++written_;
  }

  // Samples pushed so far; sample n is at time n.
  int64_t written() const { return written_; }

  // Whether the filter can be read at time t: every sample it needs is in.
  bool ready(double t) const { return static_cast<int64_t>(t) + (kTaps - kTapsBefore) <= written_; }
  // (Times are never negative, so truncation is the floor.)
  // Whether time t is still inside the ring.
  bool kept(double t) const { return static_cast<int64_t>(t) - kTapsBefore >= written_ - kRing; }

  // The filter output at time t (needs ready(t) and kept(t)). A steady tone
  // of the MSK signal with amplitude a gives about a·π/4 at the pulse peak.
  std::complex<float> at(double t) const;

  // The carrier flag of the sample nearest before t.
  bool carrierAt(double t) const {
    return present_[static_cast<std::size_t>(static_cast<int64_t>(t) & (kRing - 1))] != 0;
  }

 private:
  alignas(16) std::array<std::array<float, kTaps>, kPhases + 1> taps_{};
  std::array<std::complex<float>, kMixPeriod> mix_{};
  int mixPosition_ = 0;
  std::array<float, kRing + kTaps> re_{};  // the first kTaps samples are written again past the end
  std::array<float, kRing + kTaps> im_{};
  std::array<uint8_t, kRing> present_{};
  int64_t written_ = 0;
};
