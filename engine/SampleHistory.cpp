/*
 * Adding overwrites the oldest slot once the ring is full, and expiry only advances the start
 * index, so no sample is ever moved.
 */
#include "engine/SampleHistory.h"

namespace corvane {

void SampleHistory::Add(const HistorySample& sample) {
  ++added_;
  if (size_ == kCapacity) {
    ring_[oldest_] = sample;
    oldest_ = (oldest_ + 1) % kCapacity;
  } else {
    ring_[(oldest_ + size_) % kCapacity] = sample;
    ++size_;
  }
  DropOlderThanAnHour();
}

// The index is not checked against Size(); beyond it, a stale or wrong slot comes back.
const HistorySample& SampleHistory::At(std::size_t index) const { return ring_[(oldest_ + index) % kCapacity]; }

void SampleHistory::DropOlderThanAnHour() {
  const std::int64_t newest = Newest().clockMs;
  // A sample exactly an hour old stays, and so does the newest.
  while (size_ > 1 && newest - At(0).clockMs > kSpanMs) {
    oldest_ = (oldest_ + 1) % kCapacity;
    --size_;
  }
}

// Samples are kept in the order of the program clock, which never goes back.
std::size_t SampleHistory::FirstAtOrAfter(std::int64_t clockMs) const {
  std::size_t low = 0;
  std::size_t high = size_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    // On equal times high moves down, so the first of them is found.
    if (At(middle).clockMs < clockMs)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

}  // namespace corvane
