/*
 * Wraps one RTL2832U device opened through an RtlSdrApi table. Each failing call becomes the
 * exception that the SdrVariant builds from the matching operation name. The static identification
 * calls need no open device, while the instance methods all pass device_, which the constructor
 * opens and the destructor closes. runStream blocks inside read_async, whose callback hands each
 * USB buffer to the sink stored in sink_, until stopStream calls cancel_async from another thread.
 */
#include "RtlSdrSource.h"

#include "SdrException.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// Copies a C string the library wrote into a fixed buffer, up to its first zero byte.
std::string fromBuffer(const char* buffer, std::size_t size) {
  // strnlen stops at size, so a buffer the library filled without a terminating zero still yields
  // at most size characters.
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

RtlSdrSource::RtlSdrSource(const RtlSdrApi& api, const SdrVariant& variant, int deviceIndex)
    : api_(api), variant_(variant), deviceIndex_(deviceIndex) {
  // errno is cleared before each library call, so that any value found afterwards was set by that
  // call and not an earlier one.
  errno = 0;
  if (api_.open(&device_, static_cast<uint32_t>(deviceIndex_)) != 0 || device_ == nullptr) {
    device_ = nullptr;
    // Throwing from the constructor means the destructor never runs, so close is never called on a
    // device that did not open.
    throw variant_.error(variant_.openName);
  }
}

RtlSdrSource::~RtlSdrSource() {
  errno = 0;
  if (api_.close(device_) != 0 && variant_.reportCloseFailure) {
    std::cerr << variant_.closeName << ": " << std::strerror(errno) << std::endl;
  }
}

int RtlSdrSource::deviceCount(const RtlSdrApi& api) { return static_cast<int>(api.get_device_count()); }

UsbStrings RtlSdrSource::usbStrings(const RtlSdrApi& api, const SdrVariant& variant, int index) {
  char manufacturer[256] = {0};
  char product[256] = {0};
  char serial[256] = {0};
  errno = 0;
  if (api.get_device_usb_strings(static_cast<uint32_t>(index), manufacturer, product, serial) != 0) {
    throw variant.error(variant.getDeviceUsbStringsName);
  }
  return {fromBuffer(manufacturer, sizeof manufacturer), fromBuffer(product, sizeof product),
          fromBuffer(serial, sizeof serial)};
}

std::string RtlSdrSource::deviceName(const RtlSdrApi& api, const SdrVariant& variant, int index) {
  const char* name = api.get_device_name(static_cast<uint32_t>(index));
  if (name == nullptr) throw variant.error(variant.getDeviceNameName);
  return name;
}

void RtlSdrSource::setSampleRateHz(uint32_t hz) {
  errno = 0;
  if (api_.set_sample_rate(device_, hz) != 0) throw variant_.error(variant_.setSampleRateName);
}

void RtlSdrSource::setCenterFreqHz(uint32_t hz) {
  errno = 0;
  if (api_.set_center_freq(device_, hz) != 0) throw variant_.error(variant_.setCenterFreqName);
}

uint32_t RtlSdrSource::centerFreqHz() {
  errno = 0;
  const uint32_t hz = api_.get_center_freq(device_);
  // The function returns only the frequency, with no separate status, so zero is taken as the
  // failure value.
  if (hz == 0) throw variant_.error(variant_.getCenterFreqName);
  return hz;
}

void RtlSdrSource::setFreqCorrectionPpm(int ppm) {
  errno = 0;
  if (api_.set_freq_correction(device_, ppm) != 0) throw variant_.error(variant_.setFreqCorrectionName);
}

int RtlSdrSource::freqCorrectionPpm() { return api_.get_freq_correction(device_); }

std::vector<int> RtlSdrSource::tunerGainsTenthsDb() {
  errno = 0;
  // A null array asks only for the count. The second call fills the vector and must report the
  // same count, or the list is refused.
  const int count = api_.get_tuner_gains(device_, nullptr);
  if (count <= 0) throw variant_.error(variant_.getTunerGainsName);
  std::vector<int> gains(static_cast<std::size_t>(count));
  errno = 0;
  if (api_.get_tuner_gains(device_, gains.data()) != count) throw variant_.error(variant_.getTunerGainsName);
  return gains;
}

void RtlSdrSource::setManualGainMode() {
  errno = 0;
  if (api_.set_tuner_gain_mode(device_, 1) != 0) throw variant_.error(variant_.setTunerGainModeName);
}

void RtlSdrSource::setGainTenthsDb(int tenthsDb) {
  errno = 0;
  if (api_.set_tuner_gain(device_, tenthsDb) != 0) throw variant_.error(variant_.setTunerGainName);
}

int RtlSdrSource::runStream(SampleSink& sink, std::size_t bufferBytes) {
  errno = 0;
  if (api_.reset_buffer(device_) != 0) throw variant_.error(variant_.resetName);
  // sink_ must be set before read_async starts, since onUsbBuffer uses it for every buffer.
  sink_ = &sink;
  errno = 0;
  // read_async returns only after cancel_async or a failure, and its result becomes runStream's
  // result. It keeps kUsbBuffers transfers of bufferBytes each.
  return api_.read_async(device_, &RtlSdrSource::onUsbBuffer, this, kUsbBuffers, static_cast<uint32_t>(bufferBytes));
}

void RtlSdrSource::stopStream() { api_.cancel_async(device_); }

void RtlSdrSource::onUsbBuffer(unsigned char* buffer, uint32_t length, void* context) {
  auto* self = static_cast<RtlSdrSource*>(context);
  // context is the this pointer given to read_async, and the sink gets the library's own buffer
  // pointer and length.
  self->sink_->onSamples(SampleBuffer{SampleFormat::kCu8, buffer, length});
}
