#pragma once
// A scriptable stand-in for librtlsdr, for the tests of the device layer and
// of both programs. State is global because the library interface is a set of
// plain C functions.

#include "RtlSdrApi.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct FakeRtlSdr {
  // Script
  int deviceCount = 1;
  std::set<uint32_t> unnamedDevices;                // indexes whose name cannot be read
  std::vector<std::string> serials = {"00001234"};  // by index; missing ones fail like a busy device
  int openResult = 0;
  int openErrno = 0;
  std::vector<int> gains = {0, 9, 14, 27};  // empty: get_tuner_gains fails (returns 0)
  int gainsSecondCountDelta = 0;  // makes the second get_tuner_gains call disagree
  int freqCorrection = 0;
  // read_async delivers buffersToDeliver (each whole), then plays `recording`
  // in buffers of the length the caller asks for, stopping early once
  // cancelled; then it waits for cancel_async unless readEndsByItself.
  std::vector<std::vector<unsigned char>> buffersToDeliver;
  std::vector<unsigned char> recording;
  bool readEndsByItself = false;   // read_async returns without a cancel
  // librtlsdr refuses a cancel_async while no read runs (-2), so the device
  // layer cancels again until the read has ended. Set, a cancel that comes
  // before read_async has started is kept instead and ends that read at once,
  // so every stop takes exactly one cancel_async.
  bool earlyCancelEndsRead = false;
  std::function<void()> onCancel;  // runs first inside cancel_async, on the cancelling thread

  // Observations
  int getTunerGainsCalls = 0;
  int setFreqCorrectionCalls = 0;
  int cancelCalls = 0;
  int closeCalls = 0;
  uint32_t lastSampleRate = 0;
  uint32_t lastCentre = 0;
  int lastGainMode = 0;  // the last set_tuner_gain_mode argument (1: manual)
  int lastGain = -1;     // the last set_tuner_gain argument, tenths of dB
  int setGainCalls = 0;

  // read_async blocks until cancel_async
  std::mutex mutex;
  std::condition_variable cv;
  bool reading = false;
  bool cancelled = false;

  static FakeRtlSdr& instance();
  static void reset();
  static const RtlSdrApi& api();
};
