#include "OutputBuffer.h"

namespace {

// Sent bytes are moved out of the way only once they are many and at least
// half of the storage, so a large answer sent in pieces is copied about once.
constexpr std::size_t kCompactAfterBytes = 64 * 1024;

}  // namespace

void OutputBuffer::consume(std::size_t count) {
  start_ += count < size() ? count : size();
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  } else if (start_ >= kCompactAfterBytes && start_ * 2 >= data_.size()) {
    data_.erase(0, start_);
    start_ = 0;
  }
}

void OutputBuffer::releaseIfLarger(std::size_t keepBytes) {
  if (empty() && data_.capacity() > keepBytes) {
    std::string().swap(data_);
    start_ = 0;
  }
}
