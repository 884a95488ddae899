#pragma once
// Gaussian low-pass filter of the AIS receiver.
//
// A plain structure with create / run / free functions: the receiver owns one
// per channel and runs it over every block of frequency samples. Each input
// value is scaled by the software gain and wrapped to 16 bits before it enters
// the history; an output is the weighted sum of the 36 values before the
// current one (the current value takes part from the next sample on).

#include <cstdint>

constexpr int kFirTapCount = 36;
constexpr int kFirHistoryLength = 1024;

struct FirFilter {
  int tapCount;                        // kFirTapCount
  float* taps;                         // heap copy of kAisFilterTaps
  float history[kFirHistoryLength];    // scaled input values
  int position;                        // next write index, kFirTapCount .. kFirHistoryLength
};

// The 36 coefficients: a Gaussian pulse shape whose taps sum to about 2.5.
extern const float kAisFilterTaps[kFirTapCount];

// Allocates a filter with a private copy of the taps; ends the process with
// status 1 when memory runs out.
FirFilter* filterCreate();
void filterFree(FirFilter* filter);

// Filters the samples at samples[0], samples[step], ... below `count` into
// output[0], output[1], ... and returns the largest scaled input value (at
// least 0). The output array must hold count / step rounded up values.
int16_t filterRun(FirFilter* filter, const int16_t* samples, int step, int count, float gain, float* output);
