#pragma once
// Samples from an rtl_tcp server (RtlTcpProtocol.h) in a dongle's place.
//
// The settings a dongle gets (sample rate, centre frequency, correction, gain
// mode and gain) are sent as rtl_tcp commands, and again after every
// reconnection. The stream is live: the device drops and counts buffers its
// channels cannot take, as for a dongle. A server that cannot be reached at
// start or that goes away is retried on the read thread after a pause that
// grows from 1 s to 30 s; each loss and each attempt is logged.

#include "RtlTcpProtocol.h"
#include "StoredSettingsSampleSource.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class RtlTcpSampleSource : public StoredSettingsSampleSource {
 public:
  using Delay = std::function<std::chrono::milliseconds(int failures)>;
  static constexpr std::chrono::seconds kConnectTimeout{5};

  // Connects to `address` ("host:port") and reads the server's header. A
  // server that does not answer is logged and retried once reading starts.
  // Throws SdrException (code -1: retrying cannot help) for an address that
  // is not "host:port".
  explicit RtlTcpSampleSource(const std::string& address, Delay delay = defaultDelay);
  ~RtlTcpSampleSource() override;

  // The pause before reconnection attempt `failures`: 1, 2, 4, 8, 16, then 30 s.
  static std::chrono::milliseconds defaultDelay(int failures);

  std::string name() const override { return "rtl_tcp " + address_; }
  bool finite() const override { return false; }
  std::vector<int> tunerGainsTenthsDb() override { return rtlTcpTunerGains(header_.tunerType); }
  bool connected() const { return connected_; }

  int runStream(SampleSink& sink, std::size_t bufferBytes) override;
  void stopStream() override;

 protected:
  void apply(Setting setting, int32_t value) override;

 private:
  // One connection attempt with the header read, within kConnectTimeout.
  boost::system::error_code connect();
  boost::system::error_code send(Setting setting, int32_t value);
  boost::system::error_code sendSettings();
  // Delivers the stream until the connection fails or the read is cancelled.
  boost::system::error_code stream(std::vector<unsigned char>& buffer, SampleSink& sink);
  // Waits `pause` unless cancelled first.
  void pause(std::chrono::milliseconds pause);

  std::string address_;
  HostPort hostPort_;
  Delay delay_;
  boost::asio::io_context io_;  // run only on the thread in a call of this object
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  RtlTcpHeader header_;
  bool connected_ = false;
  std::atomic<bool> cancelled_{false};
};
