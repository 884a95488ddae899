#pragma once
// The queue between the two stages of message handling and its worker
// thread, which attaches Virtual Radar Server data to each message before
// handing it to the MessageOutput (the processor's outputMessage).
//
// enqueue() runs on the delivering threads; everything else on the worker.
// With a server address set, the worker fetches the server's aircraft list
// at most once every ten seconds while messages flow (the fetch blocks the
// worker, so a server that is down is tried again only ten seconds later).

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
  // keyed by "Reg"; the first aircraft of a registration wins and fields
  // whose text is empty after trimming are left out. Throws on malformed
  // JSON or a missing "acList", leaving what was read so far.
  static void parseAircraftList(const std::string& body,
                                std::map<std::string, std::shared_ptr<VrsAircraft>>& table);

  // Appends a numbered message; the worker sets its `vrs` and outputs it.
  // Any thread. Messages are output in the order they were enqueued.
  void enqueue(std::shared_ptr<Message> message);

  // Ends the worker: the messages already queued are still output (without a
  // new server fetch), then the thread is joined. Idempotent; messages
  // enqueued afterwards are dropped.
  void stop();

  // Messages waiting for the worker.
  std::size_t queued() const;

 private:
  void run();
  void handle(const std::shared_ptr<Message>& message, bool stopping);
  // The server's data for a registration, or empty. Worker thread only.
  std::shared_ptr<VrsAircraft> findAircraft(const std::string& registration, bool mayRefresh);
  // Replaces the aircraft table from the server when the address is set.
  void refresh(uint32_t now);

  MessageOutput& output_;
  std::string url_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::shared_ptr<Message>> queue_;
  bool stopRequested_ = false;

  // Worker thread only.
  std::map<std::string, std::shared_ptr<VrsAircraft>> aircraft_;
  uint32_t lastUpdate_ = 0;   // last successful fetch
  uint32_t lastAttempt_ = 0;  // last fetch, successful or not
  Clock clock_;
  std::shared_ptr<HttpClientSync> http_;

  std::mutex stopMutex_;  // serialises stop() callers around the join
  std::thread worker_;    // last: started when everything above exists
};
