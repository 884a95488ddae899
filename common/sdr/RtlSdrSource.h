#pragma once
// An RTL2832U dongle through librtlsdr's function table (RtlSdrApi.h): the
// linked library (Kestrix), the loaded one (Marlowen), the replay stand-in in
// its place, or the tests' scripted fake. Every call of the table is made
// here; errors carry the program variant's operation names.
//
// Identification:  deviceCount, usbStrings, deviceName (static: no device
//                  needs to be open); name.
// Tuning and gain: as SampleSource; a failing call throws the variant's text.
// Streaming:       runStream resets the USB buffers, then reads until
//                  stopStream (librtlsdr refuses a cancel before the read has
//                  started: the device repeats it).

#include "RtlSdrApi.h"
#include "SampleSource.h"
#include "SdrVariant.h"

#include <string>
#include <vector>

struct UsbStrings {
  std::string manufacturer;
  std::string product;
  std::string serial;
};

class RtlSdrSource : public SampleSource {
 public:
  // USB transfers librtlsdr keeps queued while it reads.
  static constexpr uint32_t kUsbBuffers = 16;

  // Opens device `deviceIndex`. Throws SdrException (the variant's open text).
  RtlSdrSource(const RtlSdrApi& api, const SdrVariant& variant, int deviceIndex);
  // Closes the device (a failure is reported on standard error where the variant wants it).
  ~RtlSdrSource() override;
  RtlSdrSource(const RtlSdrSource&) = delete;
  RtlSdrSource& operator=(const RtlSdrSource&) = delete;

  // --- identification ---
  static int deviceCount(const RtlSdrApi& api);
  static UsbStrings usbStrings(const RtlSdrApi& api, const SdrVariant& variant, int index);
  static std::string deviceName(const RtlSdrApi& api, const SdrVariant& variant, int index);
  std::string name() const override { return "RTL-SDR #" + std::to_string(deviceIndex_); }
  bool finite() const override { return false; }

  // --- tuning ---
  void setSampleRateHz(uint32_t hz) override;
  void setCenterFreqHz(uint32_t hz) override;
  uint32_t centerFreqHz() override;  // 0 from the library is an error
  void setFreqCorrectionPpm(int ppm) override;
  int freqCorrectionPpm() override;

  // --- gain ---
  std::vector<int> tunerGainsTenthsDb() override;  // both counts the library gives must agree
  void setManualGainMode() override;
  void setGainTenthsDb(int tenthsDb) override;

  // --- streaming ---
  int runStream(SampleSink& sink, std::size_t bufferBytes) override;
  void stopStream() override;

 private:
  static void onUsbBuffer(unsigned char* buffer, uint32_t length, void* context);

  const RtlSdrApi& api_;
  SdrVariant variant_;
  int deviceIndex_;
  rtlsdr_dev_t* device_ = nullptr;
  SampleSink* sink_ = nullptr;  // the read thread's, while runStream runs
};
