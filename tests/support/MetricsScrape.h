#pragma once
// Scraping a program's /metrics in end-to-end tests, and checking the scrapes
// with Prometheus' own text-format parser (prometheus_check.py beside this
// file, run by the system's python3 with Debian's python3-prometheus-client).

#include <cstdint>
#include <string>
#include <vector>

// The whole HTTP answer to "GET <path> HTTP/1.0" on 127.0.0.1:port, read to
// the end; empty when the connection fails.
std::string httpGet(uint16_t port, const std::string& path);
// The body of a 200 answer with the Prometheus content type; empty otherwise.
std::string scrapeMetrics(uint16_t port, const std::string& path = "/metrics");

struct PrometheusCheck {
  bool passed = false;
  std::string samples;  // the last scrape's samples, one `name{labels} value` a line
  std::string errors;   // the checker's standard error
};
// Checks the scrapes (oldest first): each parses, every family has HELP and
// TYPE, names are valid, counters never go down. `workDir` takes the files.
PrometheusCheck checkScrapes(const std::vector<std::string>& scrapes, const std::string& workDir);

// The value of the sample `name{labels}` (exactly as the checker prints it)
// in `samples`; -1 when absent.
double sampleValue(const std::string& samples, const std::string& sample);
// The sum of every sample of metric `name`, whatever its labels.
double sumOfSamples(const std::string& samples, const std::string& name);
