#pragma once
// The simulated board's processor as the sampling thread measures it: a
// time-stamp counter that runs at the CPU's clock and an idle-time count that
// follows its load, both over the program clock's time, so the measurements
// give back the simulated clock and load at any speed of the clock.

#include <cstdint>
#include <memory>
#include <string>

#include "hw/channel/PlatformSeams.h"
#include "sim/physics/Machine.h"

namespace corvane::sim {

// A processor of the board's era: its name as the processor reports it, the
// front-side bus it was sold for and its clock multiplier.
struct CpuSpec {
  std::string name;
  double fsbMhz = 0.0;
  double multiplier = 0.0;
  double NominalMhz() const { return fsbMhz * multiplier; }
};

// One tick per CPU cycle: the nominal clock times the machine's clock factor
// (an overclock or throttling), counted over simulated time from the
// machine's start. Thread-safe.
class SimulatedTimeStampCounter final : public TimeStampCounter {
 public:
  SimulatedTimeStampCounter(std::shared_ptr<Machine> machine, double nominalMhz);
  std::uint64_t Read() override;

 private:
  std::shared_ptr<Machine> machine_;
  double ticksPerSecond_;
};

// One processor whose idle time grows by 1 - load / 100 per simulated second.
// The counts start as if the machine had already run a mostly idle minute, so
// a first reading is never zero. Thread-safe.
class SimulatedCpuTimes final : public CpuTimesSource {
 public:
  explicit SimulatedCpuTimes(std::shared_ptr<Machine> machine);
  bool Read(CpuTimes& times) override;

 private:
  std::shared_ptr<Machine> machine_;
};

}  // namespace corvane::sim
