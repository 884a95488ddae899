#pragma once
// The layout of an AIS frame on the air, in bits: training sequence, start
// flag, data (up to five slots), check sequence, closing flag.

#include <cstdint>

namespace ais_frame {

constexpr int kTrainingBits = 24;              // 0101... before the start flag
constexpr int kFlagBits = 8;                   // 01111110, opening and closing
constexpr uint8_t kFlag = 0x7e;                // the flag, first bit sent = least significant
constexpr int kCheckBits = 16;                 // the frame check sequence
constexpr int kMaxDataBits = 1008;             // five slots
// Bits around the data: training, both flags and the check sequence.
constexpr int kOverheadBits = kTrainingBits + kFlagBits + kCheckBits + kFlagBits;
// The training sequence's frequency pattern (++−−) repeats every 4 bits.
constexpr int kTrainingPeriodBits = 4;

}  // namespace ais_frame
