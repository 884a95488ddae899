/*
 * Runs a single worker thread fed from a mutex-guarded deque: submit appends a job and wakes the
 * worker, run pops one job at a time and calls its callback outside the lock, and the destructor
 * sets stopping_ under the lock before cancelling and joining.
 */
#include "AirportLookups.h"

#include "GuardedThread.h"

#include <utility>

#include "HttpClientSync.h"
#include "Log.h"

AirportLookups::AirportLookups(HttpClient::Timeouts timeouts, std::size_t maxBodyBytes)
    : client_(std::make_shared<HttpClientSync>(timeouts, maxBodyBytes)) {}

AirportLookups::~AirportLookups() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Stopping is already set, so the worker leaves at its next wait once this request returns.
  client_->cancel();
  if (thread_.joinable()) thread_.join();
}

bool AirportLookups::submit(std::string url, Done done) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only waiting jobs count; the running one has left the deque, so 33 can be pending.
    if (stopping_ || jobs_.size() >= kMaxWaiting) return false;
    jobs_.push_back({std::move(url), std::move(done)});
    if (!thread_.joinable()) thread_ = startGuardedThread("AirportLookups", [this] { run(); });
  }
  wake_.notify_one();
  return true;
}

void AirportLookups::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::optional<std::string> body;
    if (client_->request(job.url, true)) {
      body = client_->body();
    } else {
      writeLog(DEBUG, "AirportLookups::run(): " + client_->lastError());
    }
    try {
      job.done(std::move(body));
    } catch (const std::exception& e) {
      writeLog(ERROR, std::string("AirportLookups::run(): ") + e.what());
    }
  }
}
