// Replay stand-in for librtlsdr.
//
// Presents one device when RTLSDR_REPLAY_FILE names a readable recording of
// unsigned 8-bit interleaved I/Q samples (as rtl_sdr writes them) and plays it
// through rtlsdr_read_async in buffers of the requested size, paced at the
// sample rate the program set times RTLSDR_REPLAY_SPEED. At the end of the file
// the read returns, as when a dongle is unplugged, unless RTLSDR_REPLAY_LOOP=1
// (played again from the start) or RTLSDR_REPLAY_HOLD=1 (the read delivers
// nothing more and waits to be cancelled: a test can then look at a program
// that has seen the whole recording and is still running).
// With RTLSDR_REPLAY_GATE naming a file, the read delivers nothing until that
// file exists: a test opens the gate once its clients are connected, instead
// of leading the recording with silence and hoping that was long enough.
// Return codes follow librtlsdr where the receivers depend on them.

#include "ReplayPacer.h"

#include <rtl-sdr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

struct rtlsdr_dev {
  std::string path;
  double speed = 1.0;
  bool loop = false;
  bool hold = false;
  std::string gate;
  uint32_t sampleRate = 2048000;
  uint32_t centreHz = 0;
  int correctionPpm = 0;
  int gainMode = 0;
  int gainTenths = 0;
  bool agc = false;
  std::mutex mutex;
  std::condition_variable wake;
  bool reading = false;
  bool cancel = false;
};

namespace {

const int kGains[] = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157, 166, 197, 207, 229, 254,
                      280, 297, 328, 338, 364, 372, 386, 402, 421, 434, 439, 445, 480, 496};
const uint32_t kDefaultBufferLength = 16 * 32 * 512;

std::string replayPath() {
  const char* path = std::getenv("RTLSDR_REPLAY_FILE");
  return path ? path : "";
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool recordingReadable() {
  const std::string path = replayPath();
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

extern "C" {

RTLSDR_API uint32_t rtlsdr_get_device_count(void) { return recordingReadable() ? 1 : 0; }

RTLSDR_API const char* rtlsdr_get_device_name(uint32_t index) {
  return (index == 0 && recordingReadable()) ? "Replay IQ file" : "";
}

RTLSDR_API int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial) {
  if (index != 0 || !recordingReadable()) return -1;
  if (manufact) std::strcpy(manufact, "Replay");
  if (product) std::strcpy(product, "IQ file");
  if (serial) std::strcpy(serial, "00000001");
  return 0;
}

RTLSDR_API int rtlsdr_get_index_by_serial(const char* serial) {
  if (!serial) return -1;
  if (!recordingReadable()) return -2;
  return std::strcmp(serial, "00000001") == 0 ? 0 : -3;
}

RTLSDR_API int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index) {
  if (!dev) return -1;
  *dev = nullptr;
  if (index != 0 || !recordingReadable()) {
    errno = ENODEV;
    return -1;
  }
  auto* d = new rtlsdr_dev;
  d->path = replayPath();
  d->speed = parseReplaySpeed(std::getenv("RTLSDR_REPLAY_SPEED"));
  const char* loop = std::getenv("RTLSDR_REPLAY_LOOP");
  d->loop = loop && std::strcmp(loop, "1") == 0;
  const char* hold = std::getenv("RTLSDR_REPLAY_HOLD");
  d->hold = hold && std::strcmp(hold, "1") == 0;
  const char* gate = std::getenv("RTLSDR_REPLAY_GATE");
  d->gate = gate ? gate : "";
  *dev = d;
  return 0;
}

RTLSDR_API int rtlsdr_close(rtlsdr_dev_t* dev) {
  if (!dev) return -1;
  delete dev;
  return 0;
}

RTLSDR_API int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate) {
  if (!dev || rate == 0) return -1;
  dev->sampleRate = rate;
  return 0;
}

RTLSDR_API uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t* dev) { return dev ? dev->sampleRate : 0; }

RTLSDR_API int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq) {
  if (!dev) return -1;
  dev->centreHz = freq;
  return 0;
}

RTLSDR_API uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev) { return dev ? dev->centreHz : 0; }

RTLSDR_API int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm) {
  if (!dev) return -1;
  if (dev->correctionPpm == ppm) return -2;
  dev->correctionPpm = ppm;
  return 0;
}

RTLSDR_API int rtlsdr_get_freq_correction(rtlsdr_dev_t* dev) { return dev ? dev->correctionPpm : 0; }

RTLSDR_API enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev) {
  return dev ? RTLSDR_TUNER_R820T : RTLSDR_TUNER_UNKNOWN;
}

RTLSDR_API int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains) {
  if (!dev) return -1;
  const int count = static_cast<int>(sizeof kGains / sizeof kGains[0]);
  if (gains) std::memcpy(gains, kGains, sizeof kGains);
  return count;
}

RTLSDR_API int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain) {
  if (!dev) return -1;
  dev->gainTenths = gain;
  return 0;
}

RTLSDR_API int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev) { return dev ? dev->gainTenths : 0; }

RTLSDR_API int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual) {
  if (!dev) return -1;
  dev->gainMode = manual;
  return 0;
}

RTLSDR_API int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on) {
  if (!dev) return -1;
  dev->agc = on != 0;
  return 0;
}

RTLSDR_API int rtlsdr_reset_buffer(rtlsdr_dev_t* dev) { return dev ? 0 : -1; }

RTLSDR_API int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num,
                                 uint32_t buf_len) {
  (void)buf_num;
  if (!dev || !cb) return -1;
  if (buf_len == 0) buf_len = kDefaultBufferLength;
  {
    std::lock_guard<std::mutex> lock(dev->mutex);
    if (dev->reading) return -2;
    dev->reading = true;
    dev->cancel = false;
  }
  bool cancelled = false;
  if (!dev->gate.empty()) {
    std::unique_lock<std::mutex> lock(dev->mutex);
    while (!dev->cancel && !fileExists(dev->gate)) {
      dev->wake.wait_for(lock, std::chrono::milliseconds(5), [dev] { return dev->cancel; });
    }
    cancelled = dev->cancel;
  }
  FILE* file = cancelled ? nullptr : std::fopen(dev->path.c_str(), "rb");
  int result = 0;
  if (cancelled) {
    // Cancelled while waiting at the gate: an ordinary end of the read.
  } else if (!file) {
    result = -1;
  } else {
    std::vector<unsigned char> buffer(buf_len);
    const ReplayPacer pacer(dev->sampleRate, dev->speed, ReplayPacer::Clock::now());
    uint64_t delivered = 0;
    for (;;) {
      const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
      if (got == 0) {
        if (dev->loop && delivered > 0) {
          std::rewind(file);
          continue;
        }
        if (dev->hold) {
          std::unique_lock<std::mutex> lock(dev->mutex);
          dev->wake.wait(lock, [dev] { return dev->cancel; });
        }
        break;  // end of the recording: like an unplugged dongle
      }
      {
        std::unique_lock<std::mutex> lock(dev->mutex);
        if (dev->cancel) break;
      }
      cb(buffer.data(), static_cast<uint32_t>(got), ctx);
      delivered += got;
      std::unique_lock<std::mutex> lock(dev->mutex);
      dev->wake.wait_until(lock, pacer.dueAfter(delivered), [dev] { return dev->cancel; });
      if (dev->cancel) break;
    }
    std::fclose(file);
  }
  std::lock_guard<std::mutex> lock(dev->mutex);
  dev->reading = false;
  dev->cancel = false;
  return result;
}

RTLSDR_API int rtlsdr_cancel_async(rtlsdr_dev_t* dev) {
  if (!dev) return -1;
  std::lock_guard<std::mutex> lock(dev->mutex);
  if (!dev->reading) return -2;
  dev->cancel = true;
  dev->wake.notify_all();
  return 0;
}

}  // extern "C"
