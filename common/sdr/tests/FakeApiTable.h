#pragma once
// Both scripted librtlsdr doubles name their functions alike; this fills the
// function table from those names in the scope where it is used.

#include "RtlSdrApi.h"

#define KX_FAKE_RTLSDR_API_TABLE()              \
  [] {                                          \
    RtlSdrApi a;                                \
    a.get_device_count = getDeviceCount;        \
    a.get_device_name = getDeviceName;          \
    a.get_device_usb_strings = getUsbStrings;   \
    a.open = open;                              \
    a.close = close;                            \
    a.set_sample_rate = setSampleRate;          \
    a.set_center_freq = setCenterFreq;          \
    a.get_center_freq = getCenterFreq;          \
    a.set_freq_correction = setFreqCorrection;  \
    a.get_freq_correction = getFreqCorrection;  \
    a.get_tuner_gains = getTunerGains;          \
    a.set_tuner_gain_mode = setTunerGainMode;   \
    a.set_tuner_gain = setTunerGain;            \
    a.reset_buffer = resetBuffer;               \
    a.read_async = readAsync;                   \
    a.cancel_async = cancelAsync;               \
    return a;                                   \
  }()
