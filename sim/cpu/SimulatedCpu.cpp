/*
 * Both sources are computed from the machine's running totals at each call and keep no counters of
 * their own.
 */
#include "sim/cpu/SimulatedCpu.h"

#include <cmath>

namespace corvane::sim {
namespace {

// The minute the machine had run before the simulation began, 95 % of it idle.
constexpr double kBootSeconds = 60.0;
constexpr double kBootIdleSeconds = 57.0;

}  // namespace

SimulatedTimeStampCounter::SimulatedTimeStampCounter(std::shared_ptr<Machine> machine, double nominalMhz)
    : machine_(std::move(machine)), ticksPerSecond_(nominalMhz * 1e6) {}

std::uint64_t SimulatedTimeStampCounter::Read() {
  const double ticks = std::round(machine_->CpuTotalsNow().clockSeconds * ticksPerSecond_);
  // Negative totals give 0, as converting a negative double to an unsigned type is undefined.
  return ticks > 0.0 ? static_cast<std::uint64_t>(ticks) : 0;
}

SimulatedCpuTimes::SimulatedCpuTimes(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

bool SimulatedCpuTimes::Read(CpuTimes& times) {
  const CpuTotals totals = machine_->CpuTotalsNow();
  times.processors = 1;
  // The offsets are constant, so they cancel out when a reader subtracts two readings.
  times.timeSeconds = kBootSeconds + totals.runSeconds;
  times.idleSeconds = kBootIdleSeconds + totals.idleSeconds;
  return true;
}

}  // namespace corvane::sim
