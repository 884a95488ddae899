#pragma once
// A name lookup for HostResolver whose answers a test scripts: each question
// takes the next answer; past the script, `afterScript`. A silent answer
// blocks the lookup thread until the ScriptedLookup is destroyed (then the
// question ends in an error nobody should see: its resolver has long been
// cancelled or timed out).

#include <boost/asio/error.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostResolver.h"

class ScriptedLookup {
 public:
  struct Answer {
    boost::system::error_code error;
    HostResolver::Addresses addresses;
    bool silent = false;
  };
  static Answer addresses(std::initializer_list<const char*> texts) {
    Answer answer;
    for (const char* text : texts) answer.addresses.push_back(boost::asio::ip::make_address(text));
    return answer;
  }
  static Answer failure(boost::system::error_code error) { return {error, {}, false}; }
  static Answer silence() { return {{}, {}, true}; }

  explicit ScriptedLookup(std::deque<Answer> script = {}, Answer afterScript = addresses({"127.0.0.1"}))
      : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    state_->afterScript = std::move(afterScript);
  }
  ~ScriptedLookup() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  ScriptedLookup(const ScriptedLookup&) = delete;
  ScriptedLookup& operator=(const ScriptedLookup&) = delete;

  // For HostResolver; it may outlive this object.
  HostResolver::Lookup function() const {
    return [state = state_](const std::string& host, boost::system::error_code& error) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->hosts.push_back(host);
      Answer answer = state->afterScript;
      if (!state->script.empty()) {
        answer = state->script.front();
        state->script.pop_front();
      }
      if (answer.silent) {
        ++state->silent;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
        --state->silent;
        state->changed.notify_all();
        error = boost::asio::error::operation_aborted;
        return HostResolver::Addresses();
      }
      error = answer.error;
      return answer.addresses;
    };
  }

  std::vector<std::string> hosts() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->hosts;
  }
  // Waits until `count` lookups block in a silent answer.
  bool waitForSilent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->silent >= count; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Answer> script;
    Answer afterScript;
    std::vector<std::string> hosts;
    std::size_t silent = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};
