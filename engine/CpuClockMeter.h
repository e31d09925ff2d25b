#pragma once
// The CPU clock, measured with the processor's time-stamp counter over the
// clock's time, at the best priority the system grants the calling thread.

#include "hw/channel/PlatformSeams.h"

namespace corvane {

class CpuClockMeter {
 public:
  explicit CpuClockMeter(TimeStampCounter& counter) : counter_(&counter) {}
  // The counter to read from now on (a simulated processor's).
  void UseCounter(TimeStampCounter& counter) { counter_ = &counter; }
  // Blocks for about half a second of the current clock.
  double MeasureMhz();

 private:
  TimeStampCounter* counter_;
};

}  // namespace corvane
