// kestrix --input-file: a generated recording decoded as fast as the
// decoders go, from a file and from standard input, ends by itself with exit
// code 0 once every message is printed and sent, and loses no buffer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "ExpectedMessages.h"
#include "Subprocess.h"
#include "TempDir.h"

using namespace std::chrono_literals;

namespace {

// Counts the occurrences of `what`, overlapping ones included, because each search resumes one
// character past the previous match: "aa" in "aaa" counts 2.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A UDP socket on the loopback address whose port is left at 0, so the kernel picks a free one;
// getsockname then reads that port back.
class UdpSink {
 public:
  UdpSink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpSink() { ::close(fd_); }
  uint16_t port() const { return port_; }
  // Datagrams already received (the sender has exited).
  std::vector<std::string> drain() {
    std::vector<std::string> got;
    char buf[65536];
    // MSG_DONTWAIT makes the loop stop at the first empty read instead of blocking. That works
    // only because the sender has exited and its datagrams are already queued. A zero-length
    // datagram would also end the loop, since only n > 0 continues.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.emplace_back(buf, n);
    return got;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// `name` becomes the suffix of the test name, and `fromStdin` picks shell redirection over a file
// argument.
struct InputCase {
  const char* name;
  bool fromStdin;
};

class KestrixInputFile : public ::testing::TestWithParam<InputCase> {};

TEST_P(KestrixInputFile, DecodesEverythingThenStopsWithExitCodeZero) {
  const TempDir dir("kestrix_input_file");
  const std::string recording = dir.file("demo.cu8");
  // The fixed seed makes the recording the same on every run. The messages it holds are written
  // next to it as "<recording>.tsv".
  const auto gen = Subprocess::run({Subprocess::buildPath("acars-gen"), "--freq", "131.525,131.550,131.725", "--input",
                                    Subprocess::sourcePath("tools/acars-gen/demo-messages.tsv"), "--ebn0", "24",
                                    "--offset", "300", "--gap", "3", "--lead", "1", "--seed", "14", "--expected",
                                    recording + ".tsv", "--output", recording});
  ASSERT_EQ(gen.code, 0) << gen.err;
  const std::vector<ExpectedMessage> expected = readExpectedMessages(recording + ".tsv");
  // At least 10 messages are needed, so the count checks below cannot pass with a near-empty
  // recording.
  ASSERT_GE(expected.size(), 10u);

  UdpSink sink;
  std::string command = Subprocess::buildPath("kestrix") +
                        " --http-port 0 --freq 131525000 --freq 131550000 --freq 131725000 --outConnectUdp sbs:127.0.0.1:" +
                        std::to_string(sink.port());
  // "-" makes kestrix read standard input, which the shell fills from the recording. This is why
  // the command runs through /bin/sh -c.
  command += GetParam().fromStdin ? " --input-file - < " + recording : " --input-file " + recording;
  const auto r = Subprocess::run({"/bin/sh", "-c", command}, {}, 120s);

  EXPECT_EQ(r.code, 0) << r.err;
  // Any "dropped" in the output means a sample buffer was lost.
  EXPECT_EQ(r.out.find("dropped"), std::string::npos) << r.out;
  const std::size_t printed = count(r.out, "SOURCE: ");
  // The same message on two channels is shown once.
  EXPECT_GE(printed, expected.size() - 1) << r.out;
  for (const ExpectedMessage& e : expected) {
    EXPECT_NE(r.out.find("Label: " + e.label + " Block ID: " + e.blockid), std::string::npos) << e.label;
  }
  // The sink is drained after kestrix has exited, so each printed message should already be queued
  // there as exactly one datagram.
  EXPECT_EQ(sink.drain().size(), printed) << "every printed message is also sent";
}

// The lambda names the two runs ".../file" and ".../stdin".
INSTANTIATE_TEST_SUITE_P(Inputs, KestrixInputFile,
                         ::testing::Values(InputCase{"file", false}, InputCase{"stdin", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
