/*
 * Fills an SdrVariant for the 1.4 MS/s ACARS receiver. It sets no fixed centre, reports errno and
 * close failures, and names the calls used in error texts.
 */
#include "AcarsSdrVariant.h"

#include "ChannelPlan.h"

#include <iostream>

SdrVariant acarsSdrVariant() {
  SdrVariant v;
  v.sampleRateHz = 1400000;
  v.fixedCentreHz = 0;
  // Expects the list ascending; computeCentreFrequency throws SdrException for an empty list, a
  // channel at or below 20 kHz or a span above 1.38 MHz.
  v.centreForChannels = [](const std::vector<uint32_t>& sortedHz) {
    return computeCentreFrequency(sortedHz, std::cerr);
  };
  v.errnoInErrors = true;
  v.reportCloseFailure = true;
  v.getDeviceUsbStringsName = "sdr_get_device_usb_strings()";
  v.getDeviceNameName = "sdr_get_device_name()";
  v.openName = "sdr_open()";
  v.setSampleRateName = "sdr_set_sample_rate()";
  v.setCenterFreqName = "sdr_set_freq()";
  v.getCenterFreqName = "sdr_get_freq()";
  v.setFreqCorrectionName = "sdr_set_freq_corection()";
  v.getTunerGainsName = "sdr_get_tuner_gains()";
  v.setTunerGainModeName = "sdr_set_tuner_gain_mode()";
  v.setTunerGainName = "sdr_set_gain()";
  v.resetName = "sdr_reset()";
  v.readName = "sdr_read()";
  v.cancelName = "sdr_cancel()";
  v.closeName = "sdr_close()";
  return v;
}
