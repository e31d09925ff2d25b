#pragma once
// When a sample goes to the status file. Writing it every sample was the
// largest cost the window's thread had beyond showing the sample, so the
// readings are written at most every kEveryMs of the program clock, and at
// once whenever what the program is doing changes (mode, Auto Mode,
// protections, fan control, the FSB set, a worker paused or resumed, a
// calibration's findings, the kernel's monitor gone), so a watcher never misses a switch. The file
// itself is still replaced whole each time (PublishStatus).

#include <cstdint>
#include <optional>

#include "engine/StatusSnapshot.h"

namespace corvane {

class StatusSchedule {
 public:
  static constexpr std::int64_t kEveryMs = 5000;

  // Whether `snapshot`, taken at `nowMs` of the program clock, is to be
  // written; when it is, it counts as written from then on.
  bool Due(const StatusSnapshot& snapshot, std::int64_t nowMs);
  // The sample written last did not reach the file: the next one is due.
  void Missed() { lastMs_.reset(); }

 private:
  std::optional<std::int64_t> lastMs_;
  StatusSnapshot lastState_;
};

}  // namespace corvane
