/*
 * Turns successive idle-time readings into a load percentage: Update keeps the previous reading,
 * and LoadPercent works on the differences.
 */
#include "engine/CpuLoadMeter.h"

#include <algorithm>

namespace corvane {

int LoadPercent(double idleDelta, double timeDelta, int processors) {
  const double idleShare = idleDelta / timeDelta;
  // Two idle seconds over one second on 4 processors give 100 - 50 + 0.5 = 50.5, stored as 50.
  const double load = 100.0 - idleShare * 100.0 / processors + 0.5;
  // The figures come from two separate counters: keep the result a percentage.
  return static_cast<int>(std::clamp(load, 0.0, 100.0));
}

void CpuLoadMeter::Update(CpuTimesSource& source, int& percent) {
  CpuTimes now;
  if (!source.Read(now)) return;
  const double timeDelta = now.timeSeconds - previousTime_;
  if (previousIdle_ != 0.0 && timeDelta > 0.0 && now.processors > 0)
    percent = LoadPercent(now.idleSeconds - previousIdle_, timeDelta, now.processors);
  previousIdle_ = now.idleSeconds;
  previousTime_ = now.timeSeconds;
}

}  // namespace corvane
