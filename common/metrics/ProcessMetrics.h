#pragma once
// The families every program reports about itself: process_start_time_seconds
// (Unix time the process started, from the clock at the first call).

#include "MetricsRegistry.h"

// Registers the families; safe to call more than once (the first start
// time stays).
void registerProcessMetrics(MetricsRegistry& registry);
