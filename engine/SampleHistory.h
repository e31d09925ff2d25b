#pragma once
// The last hour of samples, as the window showed them: a ring of fixed size,
// filled once per sample and read by the History window and the history file.
// Held in memory only. Used on the user-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

struct HistorySample {
  std::int64_t clockMs = 0;  // the program clock (simulated time under a speed factor)
  std::int64_t unixMs = 0;   // wall time
  float cpuTempC = 0.0F;
  float cpuClockMhz = 0.0F;
  float throttlePercent = 0.0F;
  std::int32_t cpuFanRpm = 0;
  std::int32_t sysFanRpm = 0;
  std::int16_t cpuFanDuty = kNoDuty;  // register value; kNoDuty outside Auto Mode (not read)
  std::int16_t sysFanDuty = kNoDuty;
  std::uint8_t cpuUsagePercent = 0;
  bool fansFullActive = false;
  bool deadlineActive = false;

  static constexpr std::int16_t kNoDuty = -1;
};

class SampleHistory {
 public:
  static constexpr std::int64_t kSpanMs = 60 * 60 * 1000;
  // A sample every 1.5 s at the fastest: an hour of them.
  static constexpr std::size_t kCapacity = 2400;

  // Adds the newest sample; the oldest goes when the ring is full, and samples
  // more than an hour older than the newest are no longer counted.
  void Add(const HistorySample& sample);
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // 0 is the oldest kept sample, Size() - 1 the newest.
  const HistorySample& At(std::size_t index) const;
  const HistorySample& Newest() const { return At(size_ - 1); }
  // Index of the first sample at or after `clockMs` (Size() when none).
  std::size_t FirstAtOrAfter(std::int64_t clockMs) const;
  // How many samples were ever added, so that a reader knows which are new.
  std::uint64_t Added() const { return added_; }

 private:
  void DropOlderThanAnHour();

  std::array<HistorySample, kCapacity> ring_{};
  std::size_t oldest_ = 0;
  std::size_t size_ = 0;
  std::uint64_t added_ = 0;
};

}  // namespace corvane
