#pragma once
// The Prometheus text exposition format, version 0.0.4: for every family a
// "# HELP" and a "# TYPE" line, then one line per sample,
//   name{label="value",...} number
// with label values and help text escaped as the format asks (backslash,
// double quote in label values, line feed). Numbers are written in their
// shortest exact form; NaN and infinities as "NaN", "+Inf", "-Inf".

#include <string>
#include <string_view>
#include <vector>

#include "MetricSnapshot.h"

// The content type of an answer holding this text.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string writeMetricsText(const std::vector<MetricFamilySnapshot>& families);

// [a-zA-Z_:][a-zA-Z0-9_:]*
bool isValidMetricName(std::string_view name);
// [a-zA-Z_][a-zA-Z0-9_]*, and not starting with "__" (reserved).
bool isValidLabelName(std::string_view name);
// Backslash, double quote and line feed as \\, \" and \n.
std::string escapeLabelValue(std::string_view value);
// Backslash and line feed as \\ and \n.
std::string escapeHelpText(std::string_view help);
// The shortest text that reads back as `value`.
std::string formatMetricValue(double value);
