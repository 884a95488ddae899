#pragma once
// The answer of the metrics listener to one parsed request head: the scrape
// for GET and HEAD of /metrics, 404 for other paths, 405 for other methods,
// the parser's status for a bad head. Every answer closes the connection.

#include <functional>
#include <string>

#include "MetricsRequestParser.h"

// Produces the metrics text; called for GET and HEAD of /metrics only.
using MetricsScrape = std::function<std::string()>;

// The complete HTTP/1.1 answer (status line, headers, body) to a parser that
// reached Good or Bad.
std::string metricsHttpAnswer(const MetricsRequestParser& request, const MetricsScrape& scrape);
