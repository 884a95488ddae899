#include "BaseInputFeed.h"

#include <boost/system/system_error.hpp>

#include <stdexcept>

void BaseInputFeed::start() {
  if (running_) return;
  try {
    doStart();
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error(e.code().message());
  }
  running_ = true;
}

void BaseInputFeed::stop() {
  if (!running_) return;
  doStop();
  running_ = false;
}
