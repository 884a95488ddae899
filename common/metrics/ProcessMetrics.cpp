/*
 * Registers process_start_time_seconds as an unlabelled gauge and stamps it with wall-clock
 * seconds only while it still reads 0, so later calls keep the first value.
 */
#include "ProcessMetrics.h"

#include <chrono>

void registerProcessMetrics(MetricsRegistry& registry) {
  MetricGauge& start =
      registry.gaugeFamily("process_start_time_seconds", "Start time of the process since unix epoch in seconds.")
          .gauge();
  if (start.value() != 0) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  start.set(std::chrono::duration<double>(now).count());
}
