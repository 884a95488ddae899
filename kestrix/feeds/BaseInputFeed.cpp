/*
 * Wraps doStart and doStop so each runs only on a state change; running_ is set only after doStart
 * succeeds.
 */
#include "BaseInputFeed.h"

#include <stdexcept>
#include <system_error>

void BaseInputFeed::start() {
  if (running_) return;
  try {
    doStart();
  } catch (const std::system_error& e) {
    throw std::runtime_error(e.code().message());
  }
  running_ = true;
}

void BaseInputFeed::stop() {
  if (!running_) return;
  doStop();
  running_ = false;
}
