#pragma once
// Requests to the airport information service, made one after the other on a
// thread of their own, so that the web server's thread never waits for the
// network. The thread starts with the first request. At most kMaxWaiting
// requests wait for it; more are refused at once. Destruction ends the running
// request without waiting for the service and joins the thread; requests
// still waiting are dropped unanswered.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "HttpClient.h"

class HttpClientSync;

class AirportLookups {
 public:
  // The body of a successful answer, or nullopt after any failure. Called on
  // the lookup thread.
  using Done = std::function<void(std::optional<std::string> body)>;

  static constexpr std::size_t kMaxWaiting = 32;

  AirportLookups(HttpClient::Timeouts timeouts, std::size_t maxBodyBytes);
  ~AirportLookups();
  AirportLookups(const AirportLookups&) = delete;
  AirportLookups& operator=(const AirportLookups&) = delete;

  // Fetches `url` (compressed answers accepted). False, and `done` never
  // called, when kMaxWaiting requests wait already.
  bool submit(std::string url, Done done);

 private:
  struct Job {
    std::string url;
    Done done;
  };
  void run();

  std::shared_ptr<HttpClientSync> client_;  // used on the lookup thread only (cancel aside)
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};
