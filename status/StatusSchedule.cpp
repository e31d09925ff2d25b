/*
 * Decides when a snapshot is due by comparing it with the last one accepted; Due remembers that
 * one, so a refused snapshot never moves the reference.
 */
#include "status/StatusSchedule.h"

#include <tuple>

namespace corvane {
namespace {

// What the program is doing, as against what it measures.
auto State(const StatusSnapshot& s) {
  return std::tie(s.boardModel, s.modeCode, s.autoMode, s.fanControl, s.fansFullActive, s.deadlineActive,
                  s.cpuTempSource, s.kernelMonitorGone, s.overclockFsbText, s.calibrationDrift);
}

bool SamePauses(const StatusSnapshot& a, const StatusSnapshot& b) {
  // Equal sizes let the loop test only one iterator for the end.
  if (a.threads.size() != b.threads.size()) return false;
  for (auto i = a.threads.begin(), j = b.threads.begin(); i != a.threads.end(); ++i, ++j)
    if (i->first != j->first || i->second.paused != j->second.paused) return false;
  return true;
}

}  // namespace

bool StatusSchedule::Due(const StatusSnapshot& snapshot, std::int64_t nowMs) {
  // The empty check comes first because the age test dereferences lastMs_.
  const bool due = !lastMs_ || nowMs - *lastMs_ >= kEveryMs || State(snapshot) != State(lastState_) ||
                   !SamePauses(snapshot, lastState_);
  if (!due) return false;
  lastMs_ = nowMs;
  lastState_ = snapshot;
  return true;
}

}  // namespace corvane
