/*
 * Supplies the AIS receiver's preset and turns an operation name into an SdrException, with or
 * without the errno detail.
 */
#include "SdrVariant.h"

SdrVariant SdrVariant::ais() {
  SdrVariant v;
  v.sampleRateHz = 288000;
  // With a fixed centre, retuning never calls centreForChannels, which this preset leaves empty.
  v.fixedCentreHz = 162000000;
  v.errnoInErrors = false;
  v.reportCloseFailure = false;
  v.getDeviceUsbStringsName = "rtlsdr_get_device_usb_strings()";
  v.getDeviceNameName = "rtlsdr_get_device_name()";
  v.openName = "rtlsdr_open()";
  v.setSampleRateName = "rtlsdr_set_sample_rate()";
  v.setCenterFreqName = "rtlsdr_set_center_freq()";
  v.getCenterFreqName = "rtlsdr_get_center_freq()";
  v.setFreqCorrectionName = "rtlsdr_set_freq_corection()";
  v.getTunerGainsName = "rtlsdr_get_tuner_gains()";
  v.setTunerGainModeName = "rtlsdr_set_tuner_gain_mode()";
  v.setTunerGainName = "rtlsdr_set_tuner_gain()";
  v.resetName = "rtlsdr_reset_buffer()";
  v.readName = "rtlsdr_read_async()";
  v.cancelName = "rtlsdr_cancel_async()";
  v.closeName = "rtlsdr_close()";
  return v;
}

SdrException SdrVariant::error(const std::string& operation) const {
  // Otherwise the text is the bare operation name and the code is 0 rather than errno.
  if (errnoInErrors) return SdrException::fromErrno(operation);
  return SdrException(operation, 0);
}
