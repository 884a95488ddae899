#pragma once
// The queue between the two stages of message handling and its worker
// thread, which attaches Virtual Radar Server data to each message before
// handing it to the MessageOutput (the processor's outputMessage).
//
// enqueue() runs on the delivering threads; the output on the worker. With a
// server address set, a second thread fetches the server's aircraft list
// while messages flow, at most once every ten seconds, and swaps the new
// table in when the fetch is complete; the worker uses whatever table it has
// and never waits for the server. A failed or timed-out fetch is tried again
// no sooner than ten seconds after it ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpClientSync.h"
#include "Message.h"
#include "MessageOutput.h"
#include "VrsAircraft.h"

class VrsDb {
 public:
  static constexpr uint32_t kRefreshSeconds = 10;
  // How long stop() keeps outputting the queue before it gives up on the rest.
  static constexpr std::chrono::milliseconds kStopDrainLimit{1000};

  // Starts the worker thread. `output` must outlive this object's worker,
  // that is, until stop() returned or the destructor ran.
  explicit VrsDb(MessageOutput& output);
  // stop(), then releases whatever is left.
  ~VrsDb();

  VrsDb(const VrsDb&) = delete;
  VrsDb& operator=(const VrsDb&) = delete;

  // Request address := base + "/VirtualRadar/AircraftList.json?trFmt=f".
  // Call before messages flow.
  void setUrl(const std::string& base);
  const std::string& url() const { return url_; }

  // Unix time source (seconds) and the HTTP client; for tests, set before
  // messages flow.
  using Clock = std::function<uint32_t()>;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setHttpClient(std::shared_ptr<HttpClientSync> client) { http_ = std::move(client); }

  // Reads a server answer ({"acList": [{"Reg": ..., ...}, ...]}) into `table`,
  // keyed by "Reg"; the first aircraft of a registration wins. Strings are
  // kept as they are, numbers and booleans as their JSON text; fields whose
  // text is empty after trimming, null, objects and arrays are left out.
  // Throws, leaving `table` as it was, on malformed JSON, nesting deeper
  // than kMaxJsonNesting levels or a missing "acList".
  static void parseAircraftList(const std::string& body,
                                std::map<std::string, std::shared_ptr<VrsAircraft>>& table);

  // Appends a numbered message; the worker sets its `vrs` and outputs it.
  // Any thread. Messages are output in the order they were enqueued.
  void enqueue(std::shared_ptr<Message> message);

  // Ends the worker: the messages already queued are still output (without a
  // new server fetch) for up to kStopDrainLimit; what is left then is counted
  // in a log line and dropped. A fetch in progress is cancelled. Idempotent;
  // messages enqueued afterwards are dropped.
  void stop();

  // Messages waiting for the worker.
  std::size_t queued() const;
  // True once stop() has begun.
  bool stopRequested() const;
  // How long stop() keeps outputting the queue (tests shorten it).
  void setStopDrainLimit(std::chrono::milliseconds limit) { drainLimit_ = limit; }
  // Fetches of the aircraft list that have ended, successful or not.
  uint64_t fetchesEnded() const { return fetchesEnded_; }

 private:
  using Table = std::map<std::string, std::shared_ptr<VrsAircraft>>;

  void run();
  void runRefresher();
  void handle(const std::shared_ptr<Message>& message, bool stopping);
  // The server's data for a registration, or empty, from the current table.
  std::shared_ptr<VrsAircraft> findAircraft(const std::string& registration);
  // Wakes the refresher when a fetch is due (worker thread).
  void requestRefreshIfDue();
  // One fetch; swaps the table in on success (refresher thread).
  void refresh();

  MessageOutput& output_;
  std::string url_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::shared_ptr<Message>> queue_;
  bool stopRequested_ = false;
  std::chrono::steady_clock::time_point drainDeadline_;  // set by stop()
  std::chrono::milliseconds drainLimit_ = kStopDrainLimit;

  mutable std::mutex tableMutex_;
  std::shared_ptr<const Table> table_;  // guarded by tableMutex_; never null

  std::mutex refreshMutex_;
  std::condition_variable refreshChanged_;
  bool refreshWanted_ = false;    // guarded by refreshMutex_
  bool refreshing_ = false;       // guarded by refreshMutex_
  bool refresherStop_ = false;    // guarded by refreshMutex_
  uint32_t lastSuccess_ = 0;      // end of the last successful fetch, guarded by refreshMutex_
  uint32_t lastAttemptEnd_ = 0;   // end of the last fetch (0: none yet), guarded by refreshMutex_
  std::atomic<uint64_t> fetchesEnded_{0};
  Clock clock_;
  std::shared_ptr<HttpClientSync> http_;  // refresher thread, and cancel() from stop()

  std::mutex stopMutex_;  // serialises stop() callers around the joins
  std::thread refresher_;
  std::thread worker_;    // last: started when everything above exists
};
