/*
 * Runs interleaved unsigned 8-bit I/Q through float conversion and then every channel, on the
 * calling thread. The constructor sorts the frequencies, takes the given centre or one from the
 * channel plan, and builds and tunes one channel per frequency. feed() keeps I/Q pairs aligned
 * across calls by carrying an odd last byte, and cuts input into buffers of at most kBufferBytes,
 * the size of the sample buffer that process() converts into.
 */
#include "AcarsRecordingDecoder.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "ChannelPlan.h"
#include "CoherentAcarsDecoder.h"

AcarsRecordingDecoder::AcarsRecordingDecoder(const std::vector<uint32_t>& channelsHz, MessageSink* sink,
                                             uint32_t centreHz, AcarsDemodulator demodulator)
    : demodulator_(demodulator), samples_(kBufferBytes) {
  // Sorted, so channel index i is the i-th lowest frequency, not the caller's order.
  std::vector<uint32_t> sorted = channelsHz;
  std::sort(sorted.begin(), sorted.end());
  centreHz_ = centreHz != 0 ? centreHz : computeCentreFrequency(sorted, std::cerr);
  for (uint32_t hz : sorted) {
    auto channel = makeAcarsChannel(demodulator, hz, sink);
    channel->tune(centreHz_, kSampleRateHz);
    channels_.push_back(std::move(channel));
  }
}

AcarsSignalDecoder& AcarsRecordingDecoder::decoder(std::size_t channel) const {
  auto* decoder = dynamic_cast<AcarsSignalDecoder*>(channels_.at(channel)->decoder());
  if (decoder == nullptr) throw std::logic_error("AcarsRecordingDecoder::decoder(): not the standard path");
  return *decoder;
}

uint64_t AcarsRecordingDecoder::bitCount(std::size_t channel) const {
  SdrDecoder* decoder = channels_.at(channel)->decoder();
  if (auto* standard = dynamic_cast<AcarsSignalDecoder*>(decoder)) return standard->bitCount();
  if (auto* coherent = dynamic_cast<CoherentAcarsDecoder*>(decoder)) return coherent->bitCount();
  // Decoders of neither type report 0.
  return 0;
}

void AcarsRecordingDecoder::convert(const uint8_t* bytes, float* out, std::size_t count) {
  // Fixed-length inner runs let -O2's cheap vectoriser turn them into whole
  // vector loads and conversions; the tail is done one by one.
  constexpr std::size_t kRun = 32;
  std::size_t i = 0;
  for (; i + kRun <= count; i += kRun) {
    for (std::size_t k = 0; k < kRun; ++k) out[i + k] = static_cast<float>(bytes[i + k]) - 128.0f;
  }
  for (; i < count; ++i) out[i] = static_cast<float>(bytes[i]) - 128.0f;
}

void AcarsRecordingDecoder::feed(const uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  // The carried byte and the first new byte form one pair, processed on their own as a two-sample
  // buffer.
  if (pendingValid_) {
    const uint8_t pair[2] = {pending_, bytes[0]};
    pendingValid_ = false;
    process(pair, 2);
    ++bytes;
    --count;
  }
  // Example: 5 bytes after the carry give even = 4 and one byte kept; kBufferBytes is even, so
  // every buffer holds whole pairs.
  const std::size_t even = count & ~std::size_t{1};
  for (std::size_t done = 0; done < even; done += kBufferBytes) {
    process(bytes + done, std::min(kBufferBytes, even - done));
  }
  if (count != even) {
    pending_ = bytes[even];
    pendingValid_ = true;
  }
}

void AcarsRecordingDecoder::process(const uint8_t* bytes, std::size_t count) {
  convert(bytes, samples_.data(), count);
  // Every channel reads the same converted buffer, in index order.
  for (auto& channel : channels_) channel->processSamples(samples_.data(), count);
}
