#pragma once
// A sample source without a tuner of its own (a recording, an rtl_tcp
// server): every setting is kept with its last value, and a subclass may pass
// it on (rtl_tcp sends it to the server). Settings never fail.

#include "SampleSource.h"

#include <cstdint>
#include <utility>
#include <vector>

class StoredSettingsSampleSource : public SampleSource {
 public:
  // Numbered as rtl_tcp's commands.
  enum class Setting : uint8_t {
    kCenterFreqHz = 0x01,
    kSampleRateHz = 0x02,
    kManualGainMode = 0x03,
    kGainTenthsDb = 0x04,
    kFreqCorrectionPpm = 0x05,
  };

  void setSampleRateHz(uint32_t hz) override { set(Setting::kSampleRateHz, static_cast<int32_t>(hz)); }
  void setCenterFreqHz(uint32_t hz) override { set(Setting::kCenterFreqHz, static_cast<int32_t>(hz)); }
  uint32_t centerFreqHz() override { return static_cast<uint32_t>(get(Setting::kCenterFreqHz)); }
  void setFreqCorrectionPpm(int ppm) override { set(Setting::kFreqCorrectionPpm, ppm); }
  int freqCorrectionPpm() override { return get(Setting::kFreqCorrectionPpm); }
  void setManualGainMode() override { set(Setting::kManualGainMode, 1); }
  void setGainTenthsDb(int tenthsDb) override { set(Setting::kGainTenthsDb, tenthsDb); }

 protected:
  // The last value set (0 before).
  int32_t get(Setting setting) const;
  // Passes a setting on, after it is stored.
  virtual void apply(Setting setting, int32_t value);
  // Every setting made so far with its last value, in the order first made
  // (a server that comes back gets them again in that order).
  const std::vector<std::pair<Setting, int32_t>>& settings() const { return settings_; }

 private:
  void set(Setting setting, int32_t value);

  std::vector<std::pair<Setting, int32_t>> settings_;
};
