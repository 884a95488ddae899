#include "SdrVariant.h"

SdrVariant SdrVariant::acars() {
  SdrVariant v;
  v.sampleRateHz = 1400000;
  v.fixedCentreHz = 0;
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

SdrVariant SdrVariant::ais() {
  SdrVariant v;
  v.sampleRateHz = 288000;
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
  if (errnoInErrors) return SdrException::fromErrno(operation);
  return SdrException(operation, 0);
}
