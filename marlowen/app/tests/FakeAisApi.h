#pragma once
// A scripted librtlsdr for tests of the program entry: records what the
// program sets and plays buffers through the asynchronous read.

#include "RtlSdrApi.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct FakeAisApi {
  // Script
  int deviceCount = 1;
  std::vector<bool> nameReadable = {true};  // by index; false: no name
  bool openFails = false;
  bool gainsFail = false;
  std::vector<int> gains = {0, 9, 14, 496};
  std::vector<uint8_t> recording;  // played once in 102,400-byte buffers
  bool endAfterRecording = true;   // the read returns like an unplugged dongle

  // Observations
  uint32_t sampleRate = 0;
  uint32_t centre = 0;
  int correction = 0;
  int gainMode = 0;
  int gain = -1;
  int setGainCalls = 0;
  std::atomic<int> cancelCalls{0};
  std::function<void()> onCancel;  // runs inside cancel_async, on the cancelling thread
  std::atomic<int> closeCalls{0};
  std::atomic<int> buffersDelivered{0};

  std::mutex mutex;
  std::condition_variable cv;
  bool cancelled = false;

  static FakeAisApi& instance();
  static void reset();
  static const RtlSdrApi& api();
};
