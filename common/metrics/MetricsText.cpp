/*
 * Turns snapshots into the Prometheus text format and provides the name checks, escapes and number
 * formatting that format needs. writeMetricsText walks the families in the order given, writing
 * HELP and TYPE lines, then each sample through appendSample. appendSample uses escapeLabelValue
 * and formatMetricValue. Nothing is validated here: names are written as they stand.
 */
#include "MetricsText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* typeName(MetricType type) { return type == MetricType::Counter ? "counter" : "gauge"; }

void appendSample(std::string& out, const MetricFamilySnapshot& family, const MetricSample& sample) {
  out += family.name;
  // Only the shorter of the two lengths is written, so a mismatched sample drops labels rather
  // than reading past either vector; with zero labels the braces are left out, as in
  // "kx_sent_total 42".
  const std::size_t labels = std::min(family.labelNames.size(), sample.labelValues.size());
  if (labels > 0) {
    out += '{';
    for (std::size_t i = 0; i < labels; ++i) {
      if (i > 0) out += ',';
      out += family.labelNames[i];
      out += "=\"";
      out += escapeLabelValue(sample.labelValues[i]);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  out += formatMetricValue(sample.value);
  out += '\n';
}

}  // namespace

bool isValidMetricName(std::string_view name) {
  // A metric name may start with a colon, which isValidLabelName refuses.
  if (name.empty() || !(isNameStart(name[0]) || name[0] == ':')) return false;
  for (const char c : name) {
    if (!(isNameStart(c) || isDigit(c) || c == ':')) return false;
  }
  return true;
}

bool isValidLabelName(std::string_view name) {
  // The "__" prefix is refused before the loop, while a single leading underscore, as in "_x",
  // passes.
  if (name.empty() || !isNameStart(name[0]) || name.substr(0, 2) == "__") return false;
  for (const char c : name) {
    if (!(isNameStart(c) || isDigit(c))) return false;
  }
  return true;
}

std::string escapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escapeHelpText(std::string_view help) {
  std::string out;
  out.reserve(help.size());
  for (const char c : help) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string formatMetricValue(double value) {
  // These are spelled "NaN", "+Inf" and "-Inf" here, before std::to_chars is reached.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  // std::to_chars without a format argument gives the shortest text that reads back exactly, so
  // 0.1 stays "0.1" and 1e21 becomes "1e+21".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return "NaN";  // cannot happen: 32 bytes hold any double
  return std::string(buffer, result.ptr);
}

std::string writeMetricsText(const std::vector<MetricFamilySnapshot>& families) {
  std::string out;
  for (const MetricFamilySnapshot& family : families) {
    out += "# HELP ";
    out += family.name;
    out += ' ';
    out += escapeHelpText(family.help);
    out += "\n# TYPE ";
    out += family.name;
    out += ' ';
    out += typeName(family.type);
    out += '\n';
    for (const MetricSample& sample : family.samples) appendSample(out, family, sample);
  }
  return out;
}
