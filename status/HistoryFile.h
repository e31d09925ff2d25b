#pragma once
// The history file: the samples of the last hour as CSV, kept beside the status
// file (in the runtime folder, a memory file system) and replaced at most once a
// minute, for `corvane-status --history`.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "engine/SampleHistory.h"

namespace corvane {

// history.csv in the folder of the status file.
std::string HistoryPathFor(const std::string& statusPath);

// One header line, then one line per sample, oldest first:
// time (ISO 8601 local, to the millisecond), uptimeS (the program clock in
// seconds), cpuTempC, cpuFanRpm, sysFanRpm, cpuFanDuty, sysFanDuty (empty when not
// read), cpuUsagePercent, cpuClockMhz, throttlePercent, fansFullActive,
// deadlineActive (0 or 1).
std::string HistoryToCsv(const SampleHistory& history);

// Writes the file when it was never written or a minute has passed since.
// Each sample's line is made once, when the sample is new to it: an hour of
// them is not formatted again every minute.
class HistoryFile {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kInterval{60};

  explicit HistoryFile(std::string path) : path_(std::move(path)) {}
  // True when it wrote the file now (a failed write is tried again next time).
  bool Update(const SampleHistory& history, TimePoint now);
  const std::string& Path() const { return path_; }

 private:
  // The lines of the history's samples, oldest first, as HistoryToCsv makes them.
  void FollowHistory(const SampleHistory& history);

  std::string path_;
  std::optional<TimePoint> written_;
  std::deque<std::string> lines_;
  std::uint64_t linesAdded_ = 0;  // the history's count of samples added when the lines were made
};

}  // namespace corvane
