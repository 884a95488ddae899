/*
 * Backs the scripted librtlsdr double with free functions that read and write one global
 * FakeRtlSdr, and hands them out as an RtlSdrApi table. Every function reaches the state through
 * f(), so the table built once in api() keeps working after reset() swaps in a fresh object, while
 * references taken from instance() before the swap no longer do. read_async and cancel_async meet
 * under the object's mutex: reading and cancelled decide whether a cancel is refused, and the
 * condition variable wakes a read that waits for its cancel.
 */
#include "FakeRtlSdr.h"
#include "FakeApiTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<FakeRtlSdr> g_fake = std::make_unique<FakeRtlSdr>();
int g_deviceTag = 0;
// The handle is the address of g_deviceTag: never null, and no fake function reads through it.
rtlsdr_dev_t* fakeHandle() { return reinterpret_cast<rtlsdr_dev_t*>(&g_deviceTag); }
FakeRtlSdr& f() { return *g_fake; }

uint32_t getDeviceCount() { return static_cast<uint32_t>(f().deviceCount); }
const char* getDeviceName(uint32_t index) {
  if (static_cast<int>(index) >= f().deviceCount || f().unnamedDevices.count(index) != 0) return nullptr;
  return "Fake RTL2832U";
}
int getUsbStrings(uint32_t index, char* m, char* p, char* s) {
  if (static_cast<int>(index) >= f().deviceCount || index >= f().serials.size()) return -1;
  std::strcpy(m, "Fake");
  std::strcpy(p, "Dongle");
  std::snprintf(s, 256, "%s", f().serials[index].c_str());
  return 0;
}
int open(rtlsdr_dev_t** dev, uint32_t) {
  if (f().openResult != 0) {
    errno = f().openErrno;
    return f().openResult;
  }
  *dev = fakeHandle();
  return 0;
}
int close(rtlsdr_dev_t*) {
  ++f().closeCalls;
  return 0;
}
int setSampleRate(rtlsdr_dev_t*, uint32_t rate) {
  f().lastSampleRate = rate;
  return 0;
}
int setCenterFreq(rtlsdr_dev_t*, uint32_t hz) {
  f().lastCentre = hz;
  return 0;
}
uint32_t getCenterFreq(rtlsdr_dev_t*) { return f().lastCentre; }
int setFreqCorrection(rtlsdr_dev_t*, int ppm) {
  ++f().setFreqCorrectionCalls;
  if (ppm == f().freqCorrection) return -2;  // as librtlsdr does
  f().freqCorrection = ppm;
  return 0;
}
int getFreqCorrection(rtlsdr_dev_t*) { return f().freqCorrection; }
// With a null array only the count is reported; with an array all gains are copied and the count
// plus gainsSecondCountDelta is returned, so a delta of 1 makes the two calls disagree.
int getTunerGains(rtlsdr_dev_t*, int* gains) {
  ++f().getTunerGainsCalls;
  if (gains == nullptr) return static_cast<int>(f().gains.size());
  std::memcpy(gains, f().gains.data(), f().gains.size() * sizeof(int));
  return static_cast<int>(f().gains.size()) + f().gainsSecondCountDelta;
}
int setTunerGainMode(rtlsdr_dev_t*, int manual) {
  f().lastGainMode = manual;
  return 0;
}
int setTunerGain(rtlsdr_dev_t*, int gain) {
  f().lastGain = gain;
  ++f().setGainCalls;
  return 0;
}
int resetBuffer(rtlsdr_dev_t*) { return 0; }
int readAsync(rtlsdr_dev_t*, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t, uint32_t length) {
  FakeRtlSdr& fake = f();
  {
    std::lock_guard<std::mutex> lock(fake.mutex);
    fake.reading = true;
  }
  for (auto& buffer : fake.buffersToDeliver) cb(buffer.data(), static_cast<uint32_t>(buffer.size()), ctx);
  // Callbacks run without the mutex held, so one may call cancel_async. With length 4, a 10-byte
  // recording plays as 4, 4 and 2 bytes.
  for (std::size_t at = 0; at < fake.recording.size(); at += length) {
    {
      std::lock_guard<std::mutex> lock(fake.mutex);
      if (fake.cancelled) break;
    }
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(length, fake.recording.size() - at));
    cb(fake.recording.data() + at, n, ctx);
  }
  std::unique_lock<std::mutex> lock(fake.mutex);
  if (!fake.readEndsByItself) fake.cv.wait(lock, [&] { return fake.cancelled; });
  fake.reading = false;
  return 0;
}
int cancelAsync(rtlsdr_dev_t*) {
  FakeRtlSdr& fake = f();
  if (fake.onCancel) fake.onCancel();
  std::lock_guard<std::mutex> lock(fake.mutex);
  ++fake.cancelCalls;
  // With earlyCancelEndsRead set, a cancel before any read leaves cancelled set, so the next read
  // stops before its recording and skips the wait.
  if (!fake.reading && !fake.earlyCancelEndsRead) return -2;
  fake.cancelled = true;
  fake.cv.notify_all();
  return 0;
}

}  // namespace

FakeRtlSdr& FakeRtlSdr::instance() { return *g_fake; }
void FakeRtlSdr::reset() { g_fake = std::make_unique<FakeRtlSdr>(); }

const RtlSdrApi& FakeRtlSdr::api() {
  static const RtlSdrApi table = KX_FAKE_RTLSDR_API_TABLE();
  return table;
}
