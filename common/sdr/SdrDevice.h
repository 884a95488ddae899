#pragma once
// One RTL2832U receiver and the channels that share its sample stream.
//
// Identification:  getDeviceCount, getDeviceUsbStrings, getDeviceName (static).
// Tuning:          setSampleRate, setCenterFreq / getCenterFreq, setFreqCorrection.
// Gain:            getTunerGains (tenths of dB, cached), setTunerGainMode, setTunerGain.
// Streaming:       start (channel threads, then the read thread), cancel (joins all).
//
// Configuration, start and cancel run on one thread (the caller's). The read
// thread converts each USB buffer to floats under the device mutex, which it
// only try-locks: a buffer arriving while a channel still works on (or has not
// yet started on) the previous one is dropped, counted and reported (WARNING at
// most every 10 s).
// Set-up failures are SdrException; the stream path never throws.

#include "RtlSdrApi.h"
#include "SdrChannel.h"
#include "SdrException.h"
#include "SdrVariant.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct UsbStrings {
  std::string manufacturer;
  std::string product;
  std::string serial;
};

class SdrDevice {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr uint32_t kBufferCount = 16;
  static constexpr uint32_t kBufferLengthBytes = 102400;
  static constexpr auto kDropReportInterval = std::chrono::seconds(10);

  // Opens device `deviceIndex`. Throws SdrException (the variant's open text).
  SdrDevice(const RtlSdrApi& api, const SdrVariant& variant, int deviceIndex);
  // Stops any running thread, closes the device and deletes the channels.
  ~SdrDevice();
  SdrDevice(const SdrDevice&) = delete;
  SdrDevice& operator=(const SdrDevice&) = delete;

  // --- identification (no device needs to be open) ---
  static int getDeviceCount(const RtlSdrApi& api);
  static UsbStrings getDeviceUsbStrings(const RtlSdrApi& api, const SdrVariant& variant, int index);
  static std::string getDeviceName(const RtlSdrApi& api, const SdrVariant& variant, int index);

  // --- channels ---
  // Takes ownership, keeps the list sorted by frequency and retunes every channel
  // to the new centre (channel plan for ACARS, fixed centre for AIS). Throws the
  // plan's SdrException when the channels do not fit the band.
  void addChannel(std::unique_ptr<SdrChannel> channel);
  const std::vector<std::unique_ptr<SdrChannel>>& channels() const { return channels_; }
  uint32_t centerFreqHz() const { return centreHz_; }  // from the plan; 0 until a channel exists

  // --- tuning ---
  void setSampleRate();
  void setCenterFreq(uint32_t hz);
  uint32_t getCenterFreq();                // 0 from the library is an error
  // Sets the correction unless the device already has that value (the library
  // refuses a correction equal to the current one).
  void setFreqCorrection(int ppm);
  int getFreqCorrection();

  // --- gain ---
  const std::vector<int>& getTunerGains();  // tenths of dB; read once, then cached
  void setTunerGainMode();                  // manual gain
  void setTunerGain(int tenthsDb);

  // --- streaming ---
  void start();
  // Stops the read and joins the read thread and every channel thread. Throws
  // the variant's cancel text afterwards when no read was running (never started,
  // or it had ended by itself, e.g. an unplugged dongle).
  void cancel();

  // True once the read thread has ended (cancelled, failed or device removed).
  bool readEnded();

  // Shared sample buffer, read by the channels with the device mutex held.
  const float* samples() const { return samples_.data(); }
  std::size_t sampleCount() const { return sampleCount_; }

  // --- statistics (any thread) ---
  uint64_t buffersReceived() const { return buffersReceived_; }
  uint64_t buffersDropped() const { return buffersDropped_; }

  // Clock for the drop reports; tests inject their own.
  void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  // One USB buffer as librtlsdr hands it over (public for tests).
  void onSamples(const unsigned char* buffer, uint32_t length);
  // The mutex the channels hold while they process (public for tests).
  std::mutex& mutex() { return mutex_; }

 private:
  static void sampleCallback(unsigned char* buffer, uint32_t length, void* context);
  void readThreadBody();
  void countDropAndReport();
  void maybeReportDrops();
  void retuneChannels();
  void stopThreads();

  const RtlSdrApi& api_;
  SdrVariant variant_;
  std::atomic<bool> stop_{false};
  rtlsdr_dev_t* device_ = nullptr;
  int deviceIndex_;
  std::vector<int> tunerGains_;

  std::thread readThread_;
  std::mutex mutex_;
  std::vector<float> samples_;
  std::size_t sampleCount_ = 0;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<SdrChannel>> channels_;
  uint32_t centreHz_ = 0;

  // Read thread state, guarded by stateMutex_.
  std::mutex stateMutex_;
  std::condition_variable readEnded_;
  bool readFinished_ = false;
  bool readEndedByItself_ = false;

  std::atomic<uint64_t> buffersReceived_{0};
  std::atomic<uint64_t> buffersDropped_{0};
  uint64_t droppedSinceReport_ = 0;  // read thread only
  std::function<Clock::time_point()> clock_;
  Clock::time_point lastDropReport_{};  // read thread only
  bool dropReported_ = false;           // read thread only
};
