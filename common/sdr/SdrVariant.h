#pragma once
// What differs between the two receivers' use of the device: sample rate, how
// the centre frequency is chosen, and the operation names in error texts.
// Kestrix's variant (acarsSdrVariant, kestrix/channels) chooses the centre
// with its channel plan; Marlowen's (ais) holds a fixed one.

#include "SdrException.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SdrVariant {
  uint32_t sampleRateHz = 0;
  // Fixed centre frequency, or 0 to choose it from the channels with centreForChannels.
  uint32_t fixedCentreHz = 0;
  // The centre for the channels' frequencies (ascending); throws SdrException
  // when they do not fit the band.
  std::function<uint32_t(const std::vector<uint32_t>& sortedHz)> centreForChannels;
  // Error texts carry ": <errno description>" and keep errno as the code.
  bool errnoInErrors = true;
  // A failing rtlsdr_close is reported on standard error (otherwise ignored).
  bool reportCloseFailure = true;

  // Operation names used as error texts.
  std::string getDeviceUsbStringsName;
  std::string getDeviceNameName;
  std::string openName;
  std::string setSampleRateName;
  std::string setCenterFreqName;
  std::string getCenterFreqName;
  std::string setFreqCorrectionName;
  std::string getTunerGainsName;
  std::string setTunerGainModeName;
  std::string setTunerGainName;
  std::string resetName;
  std::string readName;
  std::string cancelName;
  std::string closeName;

  // The exception for a failed `operation`, with or without the errno text.
  SdrException error(const std::string& operation) const;

  // AIS: 288,000 samples/s, centre 162,000,000 Hz, "rtlsdr_...()" texts.
  static SdrVariant ais();
};
