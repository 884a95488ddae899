#include "MqttUrl.h"

#include <charconv>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes; nothing on a broken escape.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after %: in "a%4" the % is at 1 and 1+2 equals the size 3, so
    // it fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%3A" gives 3*16+10 = 58, the code of ':'.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool parsePort(std::string_view text, uint16_t& port) {
  // More than five characters cannot be a valid port; from_chars refuses signs, and the end check
  // refuses trailing text such as "80x".
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 0 is refused, so a URL cannot ask for any free port.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

std::optional<MqttUrl> fail(std::string& error, std::string text) {
  error = std::move(text);
  return std::nullopt;
}

}  // namespace

std::string MqttUrl::display() const {
  std::string text = tls ? "mqtts://" : "mqtt://";
  if (user) text += *user + "@";
  // A host containing a colon is an IPv6 address and gets its brackets back, so the port stays
  // separable.
  text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  text += ":" + std::to_string(port) + "/" + topic;
  // QoS 0 is the default and is left out.
  if (qos != 0) text += "?qos=" + std::to_string(qos);
  return text;
}

std::optional<MqttUrl> parseMqttUrl(std::string_view text, std::string& error) {
  MqttUrl url;
  constexpr std::string_view plain = "mqtt://";
  constexpr std::string_view secure = "mqtts://";
  if (text.substr(0, plain.size()) == plain) {
    text.remove_prefix(plain.size());
  } else if (text.substr(0, secure.size()) == secure) {
    text.remove_prefix(secure.size());
    url.tls = true;
    // Set before the authority is parsed, so an explicit port still overrides it.
    url.port = 8883;
  } else {
    return fail(error, "it must start with mqtt:// or mqtts://");
  }

  std::string_view query;
  // The query is cut first, so a '/' inside it cannot become part of the topic.
  if (const auto mark = text.find('?'); mark != std::string_view::npos) {
    query = text.substr(mark + 1);
    text = text.substr(0, mark);
  }
  const auto slash = text.find('/');
  if (slash == std::string_view::npos || slash + 1 == text.size()) return fail(error, "no topic after the host");
  std::string_view authority = text.substr(0, slash);
  const std::string_view topic = text.substr(slash + 1);
  if (topic.find_first_of("+#") != std::string_view::npos) {
    return fail(error, "the topic must not contain the wildcards + or #");
  }
  if (topic.find('\0') != std::string_view::npos) return fail(error, "the topic contains a NUL character");
  url.topic = std::string(topic);

  // The last @ is used, so "u:p@ss@h" gives user "u", password "p@ss" and host "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto colon = userInfo.find(':');
    const auto user = percentDecode(userInfo.substr(0, colon));
    if (!user || user->empty()) return fail(error, "empty or badly escaped user name before @");
    url.user = *user;
    // Without a colon the password stays unset; "user:@" gives an empty password.
    if (colon != std::string_view::npos) {
      const auto password = percentDecode(userInfo.substr(colon + 1));
      if (!password) return fail(error, "badly escaped password");
      url.password = *password;
    }
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(error, "unclosed [ around the host address");
    // "[::1]:1884" gives host "::1" and port "1884".
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(error, "unexpected text after ]");
      port = rest.substr(1);
      if (port.empty()) return fail(error, "empty port after :");
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return fail(error, "empty port after :");
  }
  if (host.empty()) return fail(error, "no host");
  // The check runs after the brackets are removed, so the colons of an IPv6 host pass.
  if (host.find_first_of(" /@[]") != std::string_view::npos) return fail(error, "invalid character in the host");
  url.host = std::string(host);
  if (!port.empty() && !parsePort(port, url.port)) return fail(error, "the port must be a number from 1 to 65535");

  if (!query.empty()) {
    if (query == "qos=0" || query == "qos=1" || query == "qos=2") {
      // Only the three exact queries are accepted; any other parameter is an error.
      url.qos = query.back() - '0';
    } else if (query.substr(0, 4) == "qos=") {
      return fail(error, "qos must be 0, 1 or 2");
    } else {
      return fail(error, "unknown query \"" + std::string(query) + "\" (only qos=0|1|2)");
    }
  }
  return url;
}
