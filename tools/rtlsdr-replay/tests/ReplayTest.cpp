// Tests of the replay stand-in, loaded the way the receivers load librtlsdr.
#include "ReplayPacer.h"
#include "TempDir.h"

#include <rtl-sdr.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Replay {
  void* handle = nullptr;
  uint32_t (*get_device_count)();
  int (*get_device_usb_strings)(uint32_t, char*, char*, char*);
  int (*open)(rtlsdr_dev_t**, uint32_t);
  int (*close)(rtlsdr_dev_t*);
  int (*set_sample_rate)(rtlsdr_dev_t*, uint32_t);
  int (*set_freq_correction)(rtlsdr_dev_t*, int);
  int (*get_tuner_gains)(rtlsdr_dev_t*, int*);
  int (*read_async)(rtlsdr_dev_t*, rtlsdr_read_async_cb_t, void*, uint32_t, uint32_t);
  int (*cancel_async)(rtlsdr_dev_t*);

  Replay() {
    // RTLD_NOW resolves every undefined symbol at load time, so a broken library fails here
    // instead of on its first call; RTLD_LOCAL keeps its symbols from resolving later-loaded
    // libraries.
    handle = dlopen(REPLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    load(get_device_count, "rtlsdr_get_device_count");
    load(get_device_usb_strings, "rtlsdr_get_device_usb_strings");
    load(open, "rtlsdr_open");
    load(close, "rtlsdr_close");
    load(set_sample_rate, "rtlsdr_set_sample_rate");
    load(set_freq_correction, "rtlsdr_set_freq_correction");
    load(get_tuner_gains, "rtlsdr_get_tuner_gains");
    load(read_async, "rtlsdr_read_async");
    load(cancel_async, "rtlsdr_cancel_async");
  }
  // Runs after TearDown; lib is the last member declared, so it is destroyed before path and dir.
  ~Replay() { dlclose(handle); }
  template <class F>
  void load(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    // An ASSERT failure returns only from load, so the constructor goes on to the next name while
    // the test is already marked failed.
    ASSERT_NE(reinterpret_cast<void*>(f), nullptr) << name;
  }
};

// Filled on the read thread; `lengths` and `bytes` are read after it ends,
// `total` while it runs.
struct Collected {
  std::vector<uint32_t> lengths;
  std::vector<unsigned char> bytes;
  std::atomic<std::size_t> total{0};
};

// Runs on whichever thread called read_async, so a read started on a helper thread appends here
// unsynchronised; only total may be polled while that read is still going.
void collect(unsigned char* buf, uint32_t len, void* ctx) {
  auto* c = static_cast<Collected*>(ctx);
  c->lengths.push_back(len);
  c->bytes.insert(c->bytes.end(), buf, buf + len);
  c->total += len;
}

// Polls `condition` for up to 10 s.
template <class Condition>
bool eventually(Condition condition) {
  // The condition is checked before the deadline, so one that already holds returns true at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ReplayTest : public ::testing::Test {
 protected:
  // Byte i of the recording is i & 0xff, so any delivered byte shows its file offset mod 256; for
  // example, offset 10000 holds 16, not 0.
  void SetUp() override {
    path = dir.file("replay.cu8");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i & 0xff));
    out.close();
    setenv("RTLSDR_REPLAY_FILE", path.c_str(), 1);
    // Environment variables outlive a test, so a loop setting left by an earlier test is cleared;
    // speed 1000 keeps full-file reads short.
    unsetenv("RTLSDR_REPLAY_LOOP");
    setenv("RTLSDR_REPLAY_SPEED", "1000", 1);
  }
  void TearDown() override {
    unsetenv("RTLSDR_REPLAY_FILE");
    unsetenv("RTLSDR_REPLAY_SPEED");
    unsetenv("RTLSDR_REPLAY_GATE");
    unsetenv("RTLSDR_REPLAY_LOOP");
  }
  TempDir dir{"replay"};
  std::string path;
  Replay lib;
};

}  // namespace

TEST(ReplayPacer, DueTimesFollowRateAndSpeed) {
  // A zero time_point makes dueAfter's offset exact. The figures imply two bytes per sample:
  // 2,800,000 bytes is 1,400,000 samples, one second at 1.4 MHz, and 576,000 bytes at 288 kHz and
  // speed 4 is 250 ms.
  const auto start = ReplayPacer::Clock::time_point{};
  const ReplayPacer normal(1400000, 1.0, start);
  EXPECT_EQ(normal.dueAfter(2800000) - start, std::chrono::seconds(1));
  const ReplayPacer fast(288000, 4.0, start);
  EXPECT_EQ(fast.dueAfter(576000) - start, std::chrono::milliseconds(250));
}

TEST(ReplayPacer, SpeedParsing) {
  struct Case { const char* text; double speed; };
  // Any text that is null, empty, non-positive, non-finite or has trailing characters falls back
  // to speed 1.
  const Case cases[] = {{nullptr, 1.0}, {"", 1.0}, {"2.5", 2.5}, {"0", 1.0}, {"-3", 1.0},
                        {"abc", 1.0}, {"5x", 1.0}, {"inf", 1.0}, {"nan", 1.0}, {"50", 50.0}};
  for (const auto& c : cases) EXPECT_EQ(parseReplaySpeed(c.text), c.speed) << (c.text ? c.text : "null");
}

TEST_F(ReplayTest, PresentsOneDeviceOnlyWithARecording) {
  EXPECT_EQ(lib.get_device_count(), 1u);
  char m[256], p[256], s[256];
  ASSERT_EQ(lib.get_device_usb_strings(0, m, p, s), 0);
  EXPECT_STREQ(m, "Replay");
  EXPECT_STREQ(p, "IQ file");
  EXPECT_STREQ(s, "00000001");
  // The device count and open both depend on the variable at call time, not at load time.
  unsetenv("RTLSDR_REPLAY_FILE");
  EXPECT_EQ(lib.get_device_count(), 0u);
  rtlsdr_dev_t* dev = nullptr;
  EXPECT_NE(lib.open(&dev, 0), 0);
  setenv("RTLSDR_REPLAY_FILE", "/nonexistent/recording.cu8", 1);
  EXPECT_EQ(lib.get_device_count(), 0u);
}

TEST_F(ReplayTest, TunerGainsAndCorrectionLikeLibrtlsdr) {
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  // A null buffer only returns the count, 29; librtlsdr reports gains in tenths of a dB, so 496 is
  // 49.6 dB.
  ASSERT_EQ(lib.get_tuner_gains(dev, nullptr), 29);
  std::vector<int> gains(29);
  lib.get_tuner_gains(dev, gains.data());
  EXPECT_EQ(gains.front(), 0);
  EXPECT_EQ(gains.back(), 496);
  EXPECT_EQ(lib.set_freq_correction(dev, 0), -2);  // equal to the current value
  EXPECT_EQ(lib.set_freq_correction(dev, 5), 0);
  EXPECT_EQ(lib.cancel_async(dev), -2);  // no read running
  lib.close(dev);
}

TEST_F(ReplayTest, DeliversTheWholeFileInRequestedBuffersThenReturns) {
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  lib.set_sample_rate(dev, 1400000);
  Collected got;
  EXPECT_EQ(lib.read_async(dev, collect, &got, 4, 4096), 0);
  // 10000 bytes split as 4096 + 4096 + 1808: the last buffer is short, not padded, and the buffer
  // count of 4 does not cap the number of callbacks.
  EXPECT_EQ(got.lengths, (std::vector<uint32_t>{4096, 4096, 1808}));
  ASSERT_EQ(got.bytes.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got.bytes[i], static_cast<unsigned char>(i & 0xff));
  lib.close(dev);
}

TEST_F(ReplayTest, PlaysNoFasterThanTheSampleRateTimesSpeed) {
  setenv("RTLSDR_REPLAY_SPEED", "2", 1);
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  lib.set_sample_rate(dev, 25000);  // 10,000 bytes = 0.2 s of signal, 0.1 s at speed 2
  Collected got;
  const auto start = std::chrono::steady_clock::now();
  lib.read_async(dev, collect, &got, 4, 2000);
  // Only a lower bound is checked, so a slow machine cannot fail this.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  lib.close(dev);
}

TEST_F(ReplayTest, LoopRepeatsUntilCancelled) {
  setenv("RTLSDR_REPLAY_LOOP", "1", 1);
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  lib.set_sample_rate(dev, 2400000);
  Collected got;
  std::atomic<bool> done{false};
  // read_async blocks until the loop is cancelled, so it runs on its own thread.
  std::thread reader([&] {
    lib.read_async(dev, collect, &got, 4, 4096);
    done = true;
  });
  // Cancel is refused until the read runs, then accepted.
  while (lib.cancel_async(dev) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  reader.join();
  EXPECT_TRUE(done);
  lib.close(dev);
}

TEST_F(ReplayTest, LoopStartsTheFileAgain) {
  setenv("RTLSDR_REPLAY_LOOP", "1", 1);
  setenv("RTLSDR_REPLAY_SPEED", "100000", 1);
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  lib.set_sample_rate(dev, 2400000);
  Collected many;
  std::thread fast([&] { lib.read_async(dev, collect, &many, 4, 4096); });
  // Only the atomic total is read while the read runs; bytes and lengths are examined after join.
  EXPECT_TRUE(eventually([&] { return many.total > 10000; }));
  EXPECT_EQ(lib.cancel_async(dev), 0);
  fast.join();
  lib.close(dev);
  ASSERT_GT(many.bytes.size(), 10000u);
  // A plain continuation would put 16 here; 0 shows playback restarted at offset 0.
  EXPECT_EQ(many.bytes[10000], 0);  // the file starts again
  // The short 1808-byte end of the first pass is delivered alone, not merged with the start of the
  // next pass.
  EXPECT_EQ(many.lengths[2], 1808u);
}

// Nothing is delivered until the gate file exists; a cancel at the gate ends
// the read normally.
TEST_F(ReplayTest, GateHoldsTheSamplesUntilItsFileExists) {
  const std::string gate = path + ".gate";
  setenv("RTLSDR_REPLAY_GATE", gate.c_str(), 1);
  rtlsdr_dev_t* dev = nullptr;
  ASSERT_EQ(lib.open(&dev, 0), 0);
  lib.set_sample_rate(dev, 2400000);
  Collected got;
  int result = -99;
  std::thread reader([&] { result = lib.read_async(dev, collect, &got, 4, 4096); });
  // Cancel fails until read_async is running, so success means the read has reached the gate.
  ASSERT_TRUE(eventually([&] { return lib.cancel_async(dev) == 0; }));  // the read runs, waiting at the gate
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got.total, 0u);

  Collected after;
  std::thread opened([&] { lib.read_async(dev, collect, &after, 4, 4096); });
  // The temporary stream creates the empty gate file and closes it at once; with looping off, the
  // second read plays the file and returns by itself.
  std::ofstream{gate};
  opened.join();  // the file plays to its end
  EXPECT_EQ(after.bytes.size(), 10000u);
  lib.close(dev);
  std::remove(gate.c_str());
}
