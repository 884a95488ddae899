#pragma once
// A scriptable stand-in for librtlsdr, for device-layer tests. State is global
// because the library interface is a set of plain C functions.

#include "RtlSdrApi.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct FakeRtlSdr {
  // Script
  int deviceCount = 1;
  std::vector<std::string> serials = {"00001234"};  // by index; missing ones fail like a busy device
  int openResult = 0;
  int openErrno = 0;
  std::vector<int> gains = {0, 9, 14, 27};
  int gainsSecondCountDelta = 0;  // makes the second get_tuner_gains call disagree
  int freqCorrection = 0;
  bool readEndsByItself = false;   // read_async returns without a cancel
  std::vector<std::vector<unsigned char>> buffersToDeliver;

  // Observations
  int getTunerGainsCalls = 0;
  int setFreqCorrectionCalls = 0;
  int cancelCalls = 0;
  int closeCalls = 0;
  uint32_t lastSampleRate = 0;
  uint32_t lastCentre = 0;

  // read_async blocks until cancel_async
  std::mutex mutex;
  std::condition_variable cv;
  bool reading = false;
  bool cancelled = false;

  static FakeRtlSdr& instance();
  static void reset();
  static const RtlSdrApi& api();
};
