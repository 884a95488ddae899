/*
 * Runs a loopback TCP server on a port the system picks, with one accept thread that starts two
 * threads per client: one sends the header and recording, the other collects the client's 5-byte
 * commands into that connection's list. commands_, openFds_ and stopping_ share one mutex, and
 * changed_ wakes waiters whenever a connection or a command arrives. The destructor stops in
 * order: flag, shut sockets down, join, then close.
 */
#include "RtlTcpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

RtlTcpTestServer::RtlTcpTestServer(std::vector<uint8_t> recording, uint32_t tunerType, int closeFirst)
    : recording_(std::move(recording)), tunerType_(tunerType), closeFirst_(closeFirst) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address lets bind pick a free port; getsockname reads it back.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("RtlTcpTestServer: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread(&RtlTcpTestServer::acceptLoop, this);
}

RtlTcpTestServer::~RtlTcpTestServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Unblocks the connection threads' reads and writes.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept thread is joined first, so threads_ no longer grows while it is walked; sockets are
  // closed only after every thread using them has ended.
  acceptThread_.join();
  for (auto& t : threads_) t.join();
  for (int fd : openFds_) ::close(fd);
  ::close(listenFd_);
}

void RtlTcpTestServer::acceptLoop() {
  for (int accepted = 0;; ++accepted) {
    pollfd p{listenFd_, POLLIN, 0};
    int fd = -1;
    while (fd < 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
      }
      // A 20 ms poll bounds how long a stop waits for this loop; a failed accept leaves fd at -1
      // and the loop goes on.
      if (::poll(&p, 1, 20) > 0) fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      // The command list exists before either thread starts, so readCommands can index it at once.
      index = commands_.size();
      commands_.emplace_back();
      openFds_.push_back(fd);
      changed_.notify_all();
    }
    threads_.emplace_back(&RtlTcpTestServer::readCommands, this, fd, index);
    // Only the first closeFirst_ connections, counted from 0, close after the recording: with 1,
    // connection 0 closes and connection 1 stays open.
    threads_.emplace_back(&RtlTcpTestServer::serve, this, fd, accepted < closeFirst_, index);
  }
}

void RtlTcpTestServer::serve(int fd, bool closeAfterRecording, std::size_t) {
  std::vector<uint8_t> out = {'R', 'T', 'L', '0'};
  // Header: RTL0, the tuner type, then 29 as the gain count, each as 32-bit big-endian.
  for (uint32_t v : {tunerType_, 29u}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  out.insert(out.end(), recording_.begin(), recording_.end());
  std::size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send is
    // resumed where it stopped.
    const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  // A server that goes away: everything sent arrives, then the end of the stream.
  if (closeAfterRecording) ::shutdown(fd, SHUT_WR);
}

void RtlTcpTestServer::readCommands(int fd, std::size_t index) {
  // Commands arrive in pieces or several at once: five bytes make one.
  uint8_t command[5];
  std::size_t have = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, command + have, sizeof command - have, 0);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (have < sizeof command) continue;
    have = 0;
    // Big-endian, so the bytes 05 FF FF FF FD are recorded as (5, 0xFFFFFFFD).
    const uint32_t parameter = (uint32_t{command[1]} << 24) | (uint32_t{command[2]} << 16) |
                               (uint32_t{command[3]} << 8) | uint32_t{command[4]};
    std::lock_guard<std::mutex> lock(mutex_);
    commands_[index].emplace_back(command[0], parameter);
    changed_.notify_all();
  }
  // The client closed (or the server stops); the socket is closed at destruction.
}

bool RtlTcpTestServer::waitForCommands(std::size_t index, std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return commands_.size() > index && commands_[index].size() >= count; });
}

std::vector<RtlTcpTestServer::Command> RtlTcpTestServer::commands(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < commands_.size() ? commands_[index] : std::vector<Command>{};
}

std::size_t RtlTcpTestServer::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_.size();
}
