// The writer's output read back by Prometheus' own text-format parser
// (tests/support/prometheus_check.py): awkward label values and help texts
// survive, and the checker catches what a scraper would refuse.
#include <gtest/gtest.h>

#include <limits>

#include "MetricsRegistry.h"
#include "MetricsScrape.h"
#include "TempDir.h"

namespace {

class MetricsParserTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, which checkScrapes receives as a path.
  const TempDir dir_{"metrics-parser"};
};

TEST_F(MetricsParserTest, PrometheusReadsBackWhatTheRegistryWrites) {
  MetricsRegistry registry;
  // The backslashes around "feed" and the embedded line feed check that escapeHelpText's output
  // parses back.
  MetricFamily& input = registry.counterFamily("kx_input_messages_total", "Messages by \\feed\\\nsecond line.", {"feed"});
  input.counter({"inConnect(JSON:host:5550)"}).increment(7);
  input.counter({"quote\" backslash\\ newline\n end"}).increment(2);
  MetricFamily& level = registry.gaugeFamily("kx_level_dbfs", "Level.", {"freq"});
  level.gauge({"131.550"}).set(-42.25);
  level.gauge({"131.725"}).set(std::numeric_limits<double>::quiet_NaN());
  // A family with no series still yields HELP and TYPE lines, which the checker must accept.
  registry.gaugeFamily("kx_empty", "No series yet.", {"freq"});
  // This scrape is taken before the last increment and checked together with a later one, so the
  // counter is seen to rise from 7 to 8 between scrapes.
  const std::string before = registry.scrapeText();
  input.counter({"inConnect(JSON:host:5550)"}).increment();

  const PrometheusCheck check = checkScrapes({before, registry.scrapeText()}, dir_.path());
  ASSERT_TRUE(check.passed) << check.errors << registry.scrapeText();
  EXPECT_EQ(sampleValue(check.samples, "kx_input_messages_total{feed=\"inConnect(JSON:host:5550)\"}"), 8.0);
  EXPECT_EQ(sampleValue(check.samples, "kx_input_messages_total{feed=\"quote\\\" backslash\\\\ newline\\n end\"}"), 2.0)
      << check.samples;
  EXPECT_EQ(sampleValue(check.samples, "kx_level_dbfs{freq=\"131.550\"}"), -42.25);
  // NaN never compares equal, so the sample text is searched instead of comparing values through
  // sampleValue.
  EXPECT_NE(check.samples.find("kx_level_dbfs{freq=\"131.725\"} nan"), std::string::npos) << check.samples;
}

struct BadScrape {
  const char* what;
  std::vector<std::string> scrapes;
};

// Derives from MetricsParserTest to reuse its temporary directory.
class PrometheusCheckTest : public MetricsParserTest, public ::testing::WithParamInterface<BadScrape> {};

TEST_P(PrometheusCheckTest, RefusesWhatAScraperWouldNotTake) {
  const PrometheusCheck check = checkScrapes(GetParam().scrapes, dir_.path());
  EXPECT_FALSE(check.passed) << GetParam().what;
  // A failure alone is not enough: the errors must carry the checker's prefix, so only a refusal
  // the checker reports counts.
  EXPECT_NE(check.errors.find("prometheus_check: "), std::string::npos) << check.errors;
}

// Only the first two cases need two scrapes, because a counter going down or a series vanishing
// shows only between scrapes; the rest are single scrapes that break the format's rules.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrometheusCheckTest,
    ::testing::Values(
        BadScrape{"counter went down",
                  {"# HELP a_total A.\n# TYPE a_total counter\na_total 2\n",
                   "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n"}},
        BadScrape{"counter series disappeared",
                  {"# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"1\"} 2\n",
                   "# HELP a_total A.\n# TYPE a_total counter\n"}},
        BadScrape{"no HELP", {"# TYPE a gauge\na 1\n"}},
        BadScrape{"no TYPE", {"# HELP a A.\na 1\n"}},
        BadScrape{"reserved label name", {"# HELP a A.\n# TYPE a gauge\na{__x=\"1\"} 1\n"}},
        BadScrape{"unparsable value", {"# HELP a A.\n# TYPE a gauge\na one\n"}},
        BadScrape{"counter without _total", {"# HELP a A.\n# TYPE a counter\na 1\n"}},
        BadScrape{"the same series twice", {"# HELP a A.\n# TYPE a gauge\na 1\na 2\n"}}));

}  // namespace
