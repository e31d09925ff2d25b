#pragma once
// What the sampling thread measures besides the board's chips: the processor's
// time-stamp counter and the processors' idle time. Each is a seam, so the
// simulated board can supply its own CPU and tests can fix the numbers.

#include <cstdint>
#include <memory>
#include <string_view>

namespace corvane {

class TimeStampCounter {
 public:
  virtual ~TimeStampCounter() = default;
  // Counter ticks since an arbitrary origin; one tick per CPU clock cycle.
  virtual std::uint64_t Read() = 0;
};

// rdtsc on x86; elsewhere a steady nanosecond count scaled to a nominal 1 GHz.
std::unique_ptr<TimeStampCounter> MakeMachineTimeStampCounter();

struct CpuTimes {
  double idleSeconds = 0.0;  // idle time summed over all processors
  double timeSeconds = 0.0;  // elapsed time (one processor's worth)
  int processors = 1;
};

class CpuTimesSource {
 public:
  virtual ~CpuTimesSource() = default;
  // False when the figures cannot be had now.
  virtual bool Read(CpuTimes& times) = 0;
};

// This machine's processors, from /proc/stat (kept open: one reader at a time).
std::unique_ptr<CpuTimesSource> MakeMachineCpuTimes();

// The figures of a /proc/stat text; false when it has no "cpu " summary line
// first or no processor line.
bool ParseProcStat(std::string_view text, long ticksPerSecond, CpuTimes& times);

// Names the calling thread for ps, top and debuggers (the first 15 bytes).
void NameCurrentThread(std::string_view name);

}  // namespace corvane
