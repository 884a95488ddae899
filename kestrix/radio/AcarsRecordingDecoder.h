#pragma once
// Runs a recording (unsigned 8-bit I/Q at 1,400,000 samples/s, as rtl_sdr
// writes it) through the receiver's own signal path on the calling thread:
// byte → float conversion as the device's read callback does it, one channel
// per frequency tuned by the channel plan, each with its decoder: AcarsChannel
// and AcarsSignalDecoder (standard), or AcarsBasebandChannel and
// CoherentAcarsDecoder (coherent). Used by the sensitivity sweep, the
// benchmark and the tests; the live program runs the same classes under
// SdrDevice's threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AcarsDemodulatorChoice.h"
#include "AcarsSignalDecoder.h"
#include "MessageSink.h"

class AcarsRecordingDecoder {
 public:
  static constexpr uint32_t kSampleRateHz = 1400000;
  static constexpr std::size_t kBufferBytes = 102400;  // one USB transfer

  // `centreHz` 0 picks the channel plan's centre. Throws SdrException when the
  // channels do not fit one band.
  AcarsRecordingDecoder(const std::vector<uint32_t>& channelsHz, MessageSink* sink, uint32_t centreHz = 0,
                        AcarsDemodulator demodulator = AcarsDemodulator::Standard);

  uint32_t centreHz() const { return centreHz_; }

  // Feeds `count` bytes (I, Q, I, Q …), cut into USB-sized buffers. An odd
  // trailing byte is kept for the next call.
  void feed(const uint8_t* bytes, std::size_t count);

  // Byte b → sample b − 128, as the device's read callback converts.
  static void convert(const uint8_t* bytes, float* out, std::size_t count);

  AcarsDemodulator demodulator() const { return demodulator_; }
  const std::vector<std::unique_ptr<SdrChannel>>& channels() const { return channels_; }
  // The standard path's decoder of a channel (throws std::logic_error on the
  // coherent path).
  AcarsSignalDecoder& decoder(std::size_t channel) const;
  // Bits demodulated on a channel so far (inside blocks on the coherent path).
  uint64_t bitCount(std::size_t channel) const;

 private:
  void process(const uint8_t* bytes, std::size_t count);

  uint32_t centreHz_ = 0;
  AcarsDemodulator demodulator_;
  std::vector<std::unique_ptr<SdrChannel>> channels_;
  std::vector<float> samples_;
  bool pendingValid_ = false;
  uint8_t pending_ = 0;
};
