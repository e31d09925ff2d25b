#pragma once
// The CPU load from the processors' idle time: the share of time they were idle
// since the previous reading, per processor, as a whole percentage.

#include "hw/channel/PlatformSeams.h"

namespace corvane {

class CpuLoadMeter {
 public:
  // Takes one reading. The first successful reading only records the baseline;
  // each later one stores the load into `percent`. A failed reading changes
  // nothing, not even the baseline.
  void Update(CpuTimesSource& source, int& percent);

 private:
  double previousIdle_ = 0.0;
  double previousTime_ = 0.0;
};

// load = 100 - idle share x 100 / processors + 0.5, truncated toward zero.
int LoadPercent(double idleDelta, double timeDelta, int processors);

}  // namespace corvane
