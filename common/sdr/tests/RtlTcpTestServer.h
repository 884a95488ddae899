#pragma once
// A small server of the rtl_tcp protocol for tests: it sends the 12-byte
// header and a recording to every client, and records the 5-byte commands it
// receives, per connection. The first `closeFirst` connections are closed
// once the recording is sent (a server that goes away); later ones stay open
// until the server is destroyed.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class RtlTcpTestServer {
 public:
  using Command = std::pair<uint8_t, uint32_t>;

  RtlTcpTestServer(std::vector<uint8_t> recording, uint32_t tunerType, int closeFirst);
  ~RtlTcpTestServer();
  RtlTcpTestServer(const RtlTcpTestServer&) = delete;
  RtlTcpTestServer& operator=(const RtlTcpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // Waits (up to 10 s) until connection `index` has sent `count` commands.
  bool waitForCommands(std::size_t index, std::size_t count);
  std::vector<Command> commands(std::size_t index);
  std::size_t connections();

 private:
  void acceptLoop();
  void serve(int fd, bool closeAfterRecording, std::size_t index);
  void readCommands(int fd, std::size_t index);

  std::vector<uint8_t> recording_;
  uint32_t tunerType_;
  int closeFirst_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::vector<Command>> commands_;  // guarded by mutex_
  std::vector<int> openFds_;                    // guarded by mutex_
  std::vector<std::thread> threads_;            // accept thread only, joined at destruction
  std::thread acceptThread_;
};
