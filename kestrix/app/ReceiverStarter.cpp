/*
 * Builds one receiver per call in openReceiver, and ReceiverStarter repeats such calls on the
 * io_context's steady timer until one succeeds. Each failure raises the count that
 * receiverRetryDelay turns into the next pause. A success resets the count and arms no timer.
 * isPermanentReceiverFailure ends the cycle at once through the give-up callback. stop() sets a
 * flag that each attempt checks and cancels a waiting timer, whose handler then returns without
 * retrying.
 */
#include "ReceiverStarter.h"

#include "AcarsSdrVariant.h"
#include "KestrixOptions.h"
#include "Log.h"
#include "RtlSdrSource.h"
#include "SdrException.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace kestrix {

std::unique_ptr<SdrDevice> openReceiver(const RtlSdrApi& api, const ReceiverSettings& settings,
                                        const DecoderFactory& makeDecoder, std::ostream& err) {
  // Without openSource the dongle at deviceIndex is read through the api table. If any later step
  // throws, the unique_ptr destroys the device as the exception leaves.
  const SdrVariant variant = acarsSdrVariant();
  auto device = std::make_unique<SdrDevice>(
      variant, settings.openSource ? settings.openSource()
                                   : std::make_unique<RtlSdrSource>(api, variant, settings.deviceIndex));
  for (uint32_t hz : settings.frequenciesHz) {
    device->addChannel(makeAcarsChannel(settings.demodulator, hz, makeDecoder(hz)));
  }
  device->setStreamCounters(settings.buffersReceived, settings.buffersDropped);
  device->setSampleRate();
  // This runs only after every channel is added, because the centre the device reports follows its
  // channels: 131.525 and 131.725 MHz give 131.625 MHz.
  device->setCenterFreq(device->centerFreqHz());
  if (settings.freqCorrectionPpm) device->setFreqCorrection(*settings.freqCorrectionPpm);

  err << "Supported Gains (dB): ";
  // std::fixed and the precisions stay set on err until the end of this function, which restores
  // defaultfloat and precision 6. Gains come in tenths of dB, so 496 prints as 49.6.
  err << std::fixed << std::setprecision(1);
  for (int tenths : device->getTunerGains()) err << " " << tenths / 10.0;
  err << "\n";
  err << "Freq: " << std::setprecision(3) << device->getCenterFreq() / 1e6 << " MHz\n";
  err << "Freq Correction: " << device->getFreqCorrection() << " ppm\n";
  if (settings.gainDb) {
    device->setTunerGainMode();
    // Manual gain mode is set first. 49.6 dB becomes 496 tenths.
    device->setTunerGain(gainTenthsOfDb(*settings.gainDb));
    err << "Gain: " << std::setprecision(1) << *settings.gainDb << " dB\n";
  } else {
    err << "Gain: Auto\n";
  }
  err << std::defaultfloat << std::setprecision(6) << std::flush;
  device->start();
  return device;
}

std::chrono::seconds receiverRetryDelay(int failures) {
  // A zero or negative count (no failure yet) waits nothing. From six failures on, the pause stays
  // at 30 s.
  if (failures <= 0) return std::chrono::seconds(0);
  if (failures >= 6) return std::chrono::seconds(30);
  // The pause doubles from 1 s: 3 failures give 1 << 2 = 4 s, and 5 failures give 16 s.
  return std::chrono::seconds(1 << (failures - 1));
}

bool isPermanentReceiverFailure(const std::exception& error) {
  const auto* sdr = dynamic_cast<const SdrException*>(&error);
  // Only an SdrException with code -1 is permanent. Other codes and other exception types are
  // retried.
  return sdr != nullptr && sdr->code() == -1;
}

ReceiverStarter::ReceiverStarter(boost::asio::io_context& io, Attempt attempt, std::ostream& err,
                                 std::function<void()> onGiveUp)
    : timer_(io), attempt_(std::move(attempt)), err_(err), onGiveUp_(std::move(onGiveUp)),
      delay_([](int failures) { return receiverRetryDelay(failures); }) {}

void ReceiverStarter::start() { attempt(); }

void ReceiverStarter::stop() {
  stopped_ = true;
  timer_.cancel();
}

void ReceiverStarter::attempt() {
  // Checked here as well as through the timer's error code, so a handler that was already queued
  // when stop() ran does nothing.
  if (stopped_) return;
  try {
    device_ = attempt_();
    // A success clears the count and returns before any timer is armed, which ends the retries.
    failures_ = 0;
    return;
  } catch (const std::exception& e) {
    // Drops any device that an earlier call left, so device() is null while retries go on.
    device_.reset();
    err_ << e.what() << std::endl;
    ++failures_;
    // The error is printed and counted first, so a permanent error still reaches err before
    // onGiveUp runs.
    if (isPermanentReceiverFailure(e)) {
      if (onGiveUp_) onGiveUp_();
      return;
    }
  }
  // failures_ is at least 1 here, so the default first pause is 1 s.
  const auto delay = delay_(failures_);
  writeLog(NOTICE, "Receiver: set-up failed, next attempt in " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s");
  timer_.expires_after(delay);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;  // cancelled at shutdown
    attempt();
  });
}

}  // namespace kestrix
