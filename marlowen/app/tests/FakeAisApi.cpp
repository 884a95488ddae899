/*
 * Implements the scripted librtlsdr as free functions that read the script from one global
 * FakeAisApi reached through f(), and record observations on that same object. A test sets the
 * script on instance(), hands the program api(), and then checks the observations. api() returns a
 * table built once from KX_FAKE_RTLSDR_API_TABLE. reset() swaps in a fresh default object, so
 * references taken from instance() before the reset refer to the destroyed one. open hands out the
 * address of g_tag as the device handle, and no function looks at the handle it receives.
 */
#include "FakeAisApi.h"
#include "FakeApiTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<FakeAisApi> g_fake = std::make_unique<FakeAisApi>();
int g_tag = 0;
FakeAisApi& f() { return *g_fake; }

uint32_t getDeviceCount() { return static_cast<uint32_t>(f().deviceCount); }
const char* getDeviceName(uint32_t index) {
  if (index < f().nameReadable.size() && f().nameReadable[index]) return "Fake RTL2832U";
  return nullptr;
}
int getUsbStrings(uint32_t, char* m, char* p, char* s) {
  std::strcpy(m, "Fake");
  std::strcpy(p, "Dongle");
  std::strcpy(s, "0001");
  return 0;
}
int open(rtlsdr_dev_t** dev, uint32_t index) {
  // With the default deviceCount of 1, index 0 opens and index 1 gives -1.
  if (f().openFails || static_cast<int>(index) >= f().deviceCount) return -1;
  *dev = reinterpret_cast<rtlsdr_dev_t*>(&g_tag);
  return 0;
}
int close(rtlsdr_dev_t*) {
  ++f().closeCalls;
  return 0;
}
int setSampleRate(rtlsdr_dev_t*, uint32_t rate) {
  f().sampleRate = rate;
  return 0;
}
int setCenterFreq(rtlsdr_dev_t*, uint32_t hz) {
  f().centre = hz;
  return 0;
}
uint32_t getCenterFreq(rtlsdr_dev_t*) { return f().centre; }
int setFreqCorrection(rtlsdr_dev_t*, int ppm) {
  f().correction = ppm;
  return 0;
}
int getFreqCorrection(rtlsdr_dev_t*) { return f().correction; }
int getTunerGains(rtlsdr_dev_t*, int* gains) {
  // A failed gain query is reported as zero gains rather than a negative code; a null array asks
  // only for the count, which is four by default.
  if (f().gainsFail) return 0;
  if (gains != nullptr) std::copy(f().gains.begin(), f().gains.end(), gains);
  return static_cast<int>(f().gains.size());
}
int setTunerGainMode(rtlsdr_dev_t*, int manual) {
  f().gainMode = manual;
  return 0;
}
int setTunerGain(rtlsdr_dev_t*, int gain) {
  f().gain = gain;
  ++f().setGainCalls;
  return 0;
}
int resetBuffer(rtlsdr_dev_t*) { return 0; }
int readAsync(rtlsdr_dev_t*, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t, uint32_t length) {
  auto& fake = f();
  // A 250,000-byte recording read with a length of 102,400 goes out as slices of 102,400, 102,400
  // and 45,200 bytes.
  for (std::size_t at = 0; at < fake.recording.size(); at += length) {
    {
      // The lock is released before the callback runs, because a callback that calls cancelAsync
      // takes this same mutex.
      std::lock_guard<std::mutex> lock(fake.mutex);
      if (fake.cancelled) return 0;
    }
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(length, fake.recording.size() - at));
    // Deliver only when the channels are idle, as a slow device would.
    cb(fake.recording.data() + at, n, ctx);
    ++fake.buffersDelivered;
  }
  std::unique_lock<std::mutex> lock(fake.mutex);
  // With endAfterRecording false, the read stays open like a live dongle until cancelAsync sets
  // cancelled and notifies.
  if (!fake.endAfterRecording) fake.cv.wait(lock, [&fake] { return fake.cancelled; });
  return 0;
}
int cancelAsync(rtlsdr_dev_t*) {
  ++f().cancelCalls;
  // onCancel runs before cancelled is set and without the mutex held.
  if (f().onCancel) f().onCancel();
  std::lock_guard<std::mutex> lock(f().mutex);
  f().cancelled = true;
  f().cv.notify_all();
  return 0;
}

}  // namespace

FakeAisApi& FakeAisApi::instance() { return f(); }

void FakeAisApi::reset() { g_fake = std::make_unique<FakeAisApi>(); }

const RtlSdrApi& FakeAisApi::api() {
  static const RtlSdrApi table = KX_FAKE_RTLSDR_API_TABLE();
  return table;
}
