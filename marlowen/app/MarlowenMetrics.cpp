/*
 * Builds the run's metrics in one registry: two device buffer counters taken in the initializer,
 * the process metrics, and a TCP-client gauge and UDP-datagram counter whose families exist on
 * every scrape but get values only from callbacks for the outputs that were given. attach later
 * hands the two counters to the device, which counts into them while it streams.
 */
#include "MarlowenMetrics.h"

#include "NetworkServer.h"
#include "ProcessMetrics.h"
#include "SdrDevice.h"
#include "UdpConnect.h"

MarlowenMetrics::MarlowenMetrics(const std::shared_ptr<NetworkServer>& server, const std::shared_ptr<UdpConnect>& udp,
                                 MetricsRegistry& registry)
    : buffersReceived_(
          registry.counterFamily("marlowen_sample_buffers_received_total", "Sample buffers received from the device.")
              .counter()),
      buffersDropped_(registry
                          .counterFamily("marlowen_sample_buffers_dropped_total",
                                         "Sample buffers dropped because the channels were behind.")
                          .counter()) {
  registerProcessMetrics(registry);
  MetricFamily& clients = registry.gaugeFamily("marlowen_tcp_clients", "Clients connected to the TCP server (--net).");
  MetricFamily& datagrams =
      registry.counterFamily("marlowen_udp_datagrams_sent_total", "Datagrams sent to the UDP destination (--udp).");
  if (server) {
    // The callback holds only a weak pointer, so it never keeps the server alive; once the server
    // is gone it reports no value.
    callbacks_.push_back(clients.addCallback({}, [weak = std::weak_ptr<NetworkServer>(server)]() -> std::optional<double> {
      const auto locked = weak.lock();
      if (!locked) return std::nullopt;
      return static_cast<double>(locked->sessionCount());
    }));
  }
  if (udp) {
    callbacks_.push_back(datagrams.addCallback({}, [weak = std::weak_ptr<UdpConnect>(udp)]() -> std::optional<double> {
      const auto locked = weak.lock();
      if (!locked) return std::nullopt;
      return static_cast<double>(locked->datagramsSent());
    }));
  }
}

// The counters are references into the registry, so the pointers stay valid after this object is
// gone.
void MarlowenMetrics::attach(SdrDevice& device) { device.setStreamCounters(&buffersReceived_, &buffersDropped_); }
