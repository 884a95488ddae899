#pragma once
// The program-wide metrics of one receive run: the families every scrape
// shows, the device's buffer counters, and callbacks reading the outputs
// (clients of the TCP server, datagrams of the UDP sender).
//
// The callbacks read state of the I/O thread, so the scrape must run there
// (the metrics listener does). Destroy this before the outputs go.

#include <memory>
#include <vector>

#include "MetricsRegistry.h"

class NetworkServer;
class SdrDevice;
class UdpConnect;

class MarlowenMetrics {
 public:
  // Either output may be null.
  MarlowenMetrics(const std::shared_ptr<NetworkServer>& server, const std::shared_ptr<UdpConnect>& udp,
                  MetricsRegistry& registry = metricsRegistry());

  // Lets the device count its sample buffers into the program's counters.
  void attach(SdrDevice& device);

 private:
  MetricCounter& buffersReceived_;
  MetricCounter& buffersDropped_;
  std::vector<MetricCallback> callbacks_;
};
