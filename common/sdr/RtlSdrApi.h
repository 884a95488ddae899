#pragma once
// The librtlsdr functions the receivers call, as a table of function pointers.
//
// Kestrix links librtlsdr and fills the table with the library's own symbols;
// Marlowen loads "librtlsdr.so.0" at run time. Tests fill the table with fakes.
// Either way the replay stand-in in build/replay can take the library's place.

#include <rtl-sdr.h>

#include <cstdint>

// X(name, return type, parameter list)
#define KX_RTLSDR_FUNCTIONS(X)                                                                  \
  X(get_device_count, uint32_t, (void))                                                          \
  X(get_device_name, const char*, (uint32_t index))                                              \
  X(get_device_usb_strings, int, (uint32_t index, char* manufact, char* product, char* serial))  \
  X(open, int, (rtlsdr_dev_t * *dev, uint32_t index))                                            \
  X(close, int, (rtlsdr_dev_t * dev))                                                            \
  X(set_sample_rate, int, (rtlsdr_dev_t * dev, uint32_t rate))                                   \
  X(set_center_freq, int, (rtlsdr_dev_t * dev, uint32_t freq))                                   \
  X(get_center_freq, uint32_t, (rtlsdr_dev_t * dev))                                             \
  X(set_freq_correction, int, (rtlsdr_dev_t * dev, int ppm))                                     \
  X(get_freq_correction, int, (rtlsdr_dev_t * dev))                                              \
  X(get_tuner_gains, int, (rtlsdr_dev_t * dev, int* gains))                                      \
  X(set_tuner_gain_mode, int, (rtlsdr_dev_t * dev, int manual))                                  \
  X(set_tuner_gain, int, (rtlsdr_dev_t * dev, int gain))                                         \
  X(reset_buffer, int, (rtlsdr_dev_t * dev))                                                     \
  X(read_async, int,                                                                             \
    (rtlsdr_dev_t * dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num, uint32_t buf_len)) \
  X(cancel_async, int, (rtlsdr_dev_t * dev))

struct RtlSdrApi {
#define KX_RTLSDR_MEMBER(name, ret, params) ret(*name) params = nullptr;
  KX_RTLSDR_FUNCTIONS(KX_RTLSDR_MEMBER)
#undef KX_RTLSDR_MEMBER
};

// Loads "librtlsdr.so.0" with dlopen once and resolves every function.
// Throws SdrException naming the library or the missing symbol when that fails.
const RtlSdrApi& loadRtlSdrApi();
