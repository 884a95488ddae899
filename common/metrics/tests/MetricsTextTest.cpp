/*
 * Checks writeMetricsText and the name validators against literal expected text, without any
 * registry. Each TextCase builds MetricFamilySnapshot values by aggregate initialisation, in the
 * field order name, help, type, labelNames, samples. Each NameCase gives one string with the
 * expected answers for it as a metric name and as a label name. The writer keeps the given order
 * of families and samples, so the expected text mirrors the input order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MetricsText.h"

namespace {

struct TextCase {
  const char* what;
  std::vector<MetricFamilySnapshot> families;
  std::string expected;
};

class MetricsTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MetricsTextTest, WritesTheExpositionFormat) {
  // `what` is streamed only into the failure message, to name the case that failed.
  EXPECT_EQ(writeMetricsText(GetParam().families), GetParam().expected) << GetParam().what;
}

// formatMetricValue spells NaN and infinities itself, so these values test that branch rather than
// std::to_chars.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// In these cases, {{}, 42} is a sample with no label values, so no braces appear. A family with an
// empty sample list yields only its two header lines. The escape cases show that help text keeps
// double quotes while a label value escapes them. The value 18446744073709551616.0 is 2 to the
// 64th power and exactly representable, and it comes out in full digits, whereas 1e21 comes out as
// "1e+21". Samples within a family are written in the given order, not sorted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsTextTest,
    ::testing::Values(
        TextCase{"nothing registered", {}, ""},
        TextCase{"a family without series still has HELP and TYPE",
                 {{"kx_clients", "Clients.", MetricType::Gauge, {"feed"}, {}}},
                 "# HELP kx_clients Clients.\n# TYPE kx_clients gauge\n"},
        TextCase{"counter without labels",
                 {{"kx_sent_total", "Records sent.", MetricType::Counter, {}, {{{}, 42}}}},
                 "# HELP kx_sent_total Records sent.\n# TYPE kx_sent_total counter\nkx_sent_total 42\n"},
        TextCase{"labels in the family's order, series in the given order",
                 {{"kx_msgs_total", "Messages.", MetricType::Counter, {"freq", "kind"},
                   {{{"131.550", "downlink"}, 3}, {{"131.550", "uplink"}, 1}}}},
                 "# HELP kx_msgs_total Messages.\n# TYPE kx_msgs_total counter\n"
                 "kx_msgs_total{freq=\"131.550\",kind=\"downlink\"} 3\n"
                 "kx_msgs_total{freq=\"131.550\",kind=\"uplink\"} 1\n"},
        TextCase{"label values escaped: backslash, quote, line feed",
                 {{"kx_in_total", "In.", MetricType::Counter, {"feed"}, {{{"a\\b\"c\nd"}, 1}}}},
                 "# HELP kx_in_total In.\n# TYPE kx_in_total counter\nkx_in_total{feed=\"a\\\\b\\\"c\\nd\"} 1\n"},
        TextCase{"help escaped: backslash and line feed, quotes kept",
                 {{"kx_g", "A \"b\"\\c\nd", MetricType::Gauge, {}, {}}},
                 "# HELP kx_g A \"b\"\\\\c\\nd\n# TYPE kx_g gauge\n"},
        TextCase{"values: fractions, negatives, large integers, NaN and infinities",
                 {{"kx_level", "Level.", MetricType::Gauge, {"ch"},
                   {{{"a"}, -12.5}, {{"b"}, 0.1}, {{"c"}, 1e21}, {{"d"}, kNan}, {{"e"}, kInf}, {{"f"}, -kInf},
                    {{"g"}, 18446744073709551616.0}}}},
                 "# HELP kx_level Level.\n# TYPE kx_level gauge\n"
                 "kx_level{ch=\"a\"} -12.5\nkx_level{ch=\"b\"} 0.1\nkx_level{ch=\"c\"} 1e+21\n"
                 "kx_level{ch=\"d\"} NaN\nkx_level{ch=\"e\"} +Inf\nkx_level{ch=\"f\"} -Inf\n"
                 "kx_level{ch=\"g\"} 18446744073709551616\n"},
        TextCase{"families one after the other, in the given order",
                 {{"b_total", "B.", MetricType::Counter, {}, {{{}, 1}}},
                  {"a", "A.", MetricType::Gauge, {}, {{{}, 2}}}},
                 "# HELP b_total B.\n# TYPE b_total counter\nb_total 1\n"
                 "# HELP a A.\n# TYPE a gauge\na 2\n"}));

// Each name is checked against both grammars, with one expected answer for each.
struct NameCase {
  const char* name;
  bool validMetric;
  bool validLabel;
};

class MetricNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MetricNameTest, FollowsTheFormatsGrammar) {
  EXPECT_EQ(isValidMetricName(GetParam().name), GetParam().validMetric) << GetParam().name;
  EXPECT_EQ(isValidLabelName(GetParam().name), GetParam().validLabel) << GetParam().name;
}

// The colon cases separate the grammars: metric names allow ':' but label names do not. "__name"
// passes as a metric name and fails only as a label name. The last name holds non-ASCII bytes,
// which neither grammar allows.
INSTANTIATE_TEST_SUITE_P(Cases, MetricNameTest,
                         ::testing::Values(NameCase{"kestrix_messages_total", true, true},
                                           NameCase{"_x", true, true},
                                           NameCase{"a:b", true, false},
                                           NameCase{":a", true, false},
                                           NameCase{"__name", true, false},  // reserved for Prometheus
                                           NameCase{"9lives", false, false},
                                           NameCase{"", false, false},
                                           NameCase{"a-b", false, false},
                                           NameCase{"a b", false, false},
                                           NameCase{"caf\xc3\xa9", false, false}));

}  // namespace
