/*
 * Exposes SampleSource objects through a librtlsdr-shaped function table. The rtlsdr_dev_t handle
 * is taken to be the SampleSource itself, and each setter stores its value and passes it to apply.
 * sampleSourceApi builds the table once and returns that same instance. Enumeration reports no
 * devices, and open always fails.
 */
#include "SampleSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Stores the value first, replacing any earlier value for the same setting, so get reports it even
// when apply refuses it. Returns 0 when apply accepts the value and -1 otherwise.
int SampleSource::set(Setting setting, int32_t value) {
  const auto found = std::find_if(settings_.begin(), settings_.end(), [setting](const auto& s) { return s.first == setting; });
  if (found == settings_.end()) {
    settings_.emplace_back(setting, value);
  } else {
    found->second = value;
  }
  return apply(setting, value) ? 0 : -1;
}

// A setting never made reads as 0.
int32_t SampleSource::get(Setting setting) const {
  const auto found = std::find_if(settings_.begin(), settings_.end(), [setting](const auto& s) { return s.first == setting; });
  return found == settings_.end() ? 0 : found->second;
}

// The default accepts every setting and passes it nowhere.
bool SampleSource::apply(Setting, int32_t) { return true; }

namespace {

// The handle is the SampleSource object, so close deletes it through this cast.
SampleSource* source(rtlsdr_dev_t* dev) { return reinterpret_cast<SampleSource*>(dev); }

using S = SampleSource::Setting;

RtlSdrApi makeApi() {
  RtlSdrApi api;
  api.get_device_count = []() -> uint32_t { return 0; };
  api.get_device_name = [](uint32_t) -> const char* { return ""; };
  api.get_device_usb_strings = [](uint32_t, char*, char*, char*) { return -1; };
  // Opening always fails: the handle is set to null and errno to ENODEV before -1 is returned.
  api.open = [](rtlsdr_dev_t** dev, uint32_t) {
    *dev = nullptr;
    errno = ENODEV;
    return -1;
  };
  api.close = [](rtlsdr_dev_t* dev) {
    delete source(dev);
    return 0;
  };
  api.set_sample_rate = [](rtlsdr_dev_t* dev, uint32_t rate) {
    return source(dev)->set(S::kSampleRateHz, static_cast<int32_t>(rate));
  };
  api.set_center_freq = [](rtlsdr_dev_t* dev, uint32_t hz) {
    return source(dev)->set(S::kCenterFreqHz, static_cast<int32_t>(hz));
  };
  api.get_center_freq = [](rtlsdr_dev_t* dev) { return static_cast<uint32_t>(source(dev)->get(S::kCenterFreqHz)); };
  api.set_freq_correction = [](rtlsdr_dev_t* dev, int ppm) { return source(dev)->set(S::kFreqCorrectionPpm, ppm); };
  api.get_freq_correction = [](rtlsdr_dev_t* dev) { return static_cast<int>(source(dev)->get(S::kFreqCorrectionPpm)); };
  // With a null array only the count is returned, so a caller can ask for the size first and then
  // pass room for that many ints.
  api.get_tuner_gains = [](rtlsdr_dev_t* dev, int* gains) {
    const std::vector<int> table = source(dev)->tunerGains();
    if (gains != nullptr) std::memcpy(gains, table.data(), table.size() * sizeof(int));
    return static_cast<int>(table.size());
  };
  api.set_tuner_gain_mode = [](rtlsdr_dev_t* dev, int manual) { return source(dev)->set(S::kManualGainMode, manual); };
  api.set_tuner_gain = [](rtlsdr_dev_t* dev, int tenths) { return source(dev)->set(S::kGainTenthsDb, tenths); };
  api.reset_buffer = [](rtlsdr_dev_t*) { return 0; };
  // The buffer-count argument is ignored; only the length reaches readAsync.
  api.read_async = [](rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t, uint32_t length) {
    return source(dev)->readAsync(cb, ctx, length);
  };
  api.cancel_async = [](rtlsdr_dev_t* dev) { return source(dev)->cancelAsync(); };
  return api;
}

}  // namespace

// Initialized on the first call, once even with concurrent callers, and shared by every caller
// after that.
const RtlSdrApi& sampleSourceApi() {
  static const RtlSdrApi api = makeApi();
  return api;
}
