#pragma once
// /metrics on an HttpServer: the registry's scrape in the Prometheus text
// format for GET and HEAD, 405 for other methods. Kestrix's web server and
// Marlowen's --metrics-port answer it through this one route. The scrape runs
// on the server's I/O thread.

#include "HttpRequest.h"

class MetricsRegistry;

// Answers a request for "/metrics"; false (nothing written) for any other path.
bool answerMetrics(const HttpRequest& request, const MetricsRegistry& registry);
