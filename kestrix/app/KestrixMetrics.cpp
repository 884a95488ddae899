/*
 * Registers Kestrix's program-level metrics in a MetricsRegistry. The constructor creates the
 * sample-buffer counters and also registers the process and ACARS channel families. The counters
 * are references into the registry, and callers count into them through the accessors. watch adds
 * two gauges that an AircraftCache computes at each scrape. Each gauge callback holds a weak
 * pointer, and the returned handles are kept in callbacks_ for this object's lifetime.
 */
#include "KestrixMetrics.h"

#include "AcarsChannelMetrics.h"
#include "AircraftCache.h"
#include "ProcessMetrics.h"

KestrixMetrics::KestrixMetrics(MetricsRegistry& registry)
    : registry_(registry),
      buffersReceived_(
          registry.counterFamily("kestrix_sample_buffers_received_total", "Sample buffers received from the device.")
              .counter()),
      buffersDropped_(registry
                          .counterFamily("kestrix_sample_buffers_dropped_total",
                                         "Sample buffers dropped because the channels were behind.")
                          .counter()) {
  registerProcessMetrics(registry);
  registerAcarsChannelMetrics(registry);
}

void KestrixMetrics::watch(const std::shared_ptr<AircraftCache>& cache) {
  const std::weak_ptr<AircraftCache> weak = cache;
  callbacks_.push_back(registry_.gaugeFamily("kestrix_aircraft", "Aircraft in the aircraft cache.")
                           .addCallback({}, [weak]() -> std::optional<double> {
                             const auto locked = weak.lock();
                             // Once the cache has been destroyed, the gauge reports no value
                             // instead of touching a dangling object.
                             if (!locked) return std::nullopt;
                             return static_cast<double>(locked->aircraftCount());
                           }));
  callbacks_.push_back(registry_.gaugeFamily("kestrix_stored_messages", "Messages in the in-memory message store.")
                           .addCallback({}, [weak]() -> std::optional<double> {
                             const auto locked = weak.lock();
                             if (!locked) return std::nullopt;
                             return static_cast<double>(locked->storedMessages());
                           }));
}
