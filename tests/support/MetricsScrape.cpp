/*
 * Fetches a page over a raw loopback socket, keeps the body only of a 200 answer with the
 * Prometheus text content type, writes scrapes to numbered files for the Python checker, and reads
 * values from the samples it prints.
 */
#include "MetricsScrape.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Subprocess.h"

std::string httpGet(uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE in the test process; a
      // failed send stops sending, and any reply is still read.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    // Reads until the peer closes (recv returns 0) or fails.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string scrapeMetrics(uint16_t port, const std::string& path) {
  const std::string answer = httpGet(port, path);
  const std::size_t bodyAt = answer.find("\r\n\r\n");
  // rfind at position 0 is a prefix test, so the answer must begin with an HTTP/1.1 200 status
  // line.
  if (answer.rfind("HTTP/1.1 200 ", 0) != 0 || bodyAt == std::string::npos) return {};
  const std::string head = answer.substr(0, bodyAt);
  // The leading CR LF makes the content type match only at the start of a header line.
  if (head.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8") == std::string::npos) return {};
  return answer.substr(bodyAt + 4);
}

PrometheusCheck checkScrapes(const std::vector<std::string>& scrapes, const std::string& workDir) {
  std::vector<std::string> argv{KX_TEST_PYTHON3, Subprocess::sourcePath("tests/support/prometheus_check.py")};
  for (std::size_t i = 0; i < scrapes.size(); ++i) {
    const std::string path = workDir + "/scrape-" + std::to_string(i) + ".txt";
    // Files are named by index, so the checker gets them oldest first; files left by an earlier
    // call in the same workDir are overwritten.
    std::ofstream(path, std::ios::binary) << scrapes[i];
    argv.push_back(path);
  }
  const Subprocess::Result result = Subprocess::run(argv);
  return {result.code == 0, result.out, result.err};
}

double sampleValue(const std::string& samples, const std::string& sample) {
  std::istringstream lines(samples);
  for (std::string line; std::getline(lines, line);) {
    // The sample must be followed directly by a space, so "foo" does not match the line "foo_total
    // 3"; the line foo{a="1"} 2.5 gives 2.5.
    if (line.size() > sample.size() && line.compare(0, sample.size(), sample) == 0 && line[sample.size()] == ' ') {
      return std::stod(line.substr(sample.size() + 1));
    }
  }
  return -1;
}

double sumOfSamples(const std::string& samples, const std::string& name) {
  double sum = 0;
  std::istringstream lines(samples);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        (line[name.size()] == '{' || line[name.size()] == ' ')) {
      // Label values may hold spaces, so the value is read after the last space: foo{a="b c"} 2
      // and foo 3 sum to 5.
      sum += std::stod(line.substr(line.rfind(' ') + 1));
    }
  }
  return sum;
}
