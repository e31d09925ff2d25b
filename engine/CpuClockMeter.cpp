#include "engine/CpuClockMeter.h"

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "hw/channel/Clock.h"

namespace corvane {
namespace {

// The CPU clock: counter ticks over 500 ms after a 10 ms settle; ticks per
// microsecond are MHz.
constexpr std::int64_t kClockSettleMs = 10;
constexpr std::int64_t kClockMeasureMs = 500;
constexpr int kClockMeasureNice = -20;

}  // namespace

double CpuClockMeter::MeasureMhz() {
  // Ask for the best priority the system grants for the measurement; a refusal
  // only makes the figure a little less exact.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int niceBefore = ::getpriority(PRIO_PROCESS, thread);
  const bool raised = errno == 0 && ::setpriority(PRIO_PROCESS, thread, kClockMeasureNice) == 0;
  Clock& clock = CurrentClock();
  clock.SleepMs(kClockSettleMs);
  const Nanos from = clock.Now();
  const std::uint64_t start = counter_->Read();
  clock.SleepMs(kClockMeasureMs);
  const std::uint64_t end = counter_->Read();
  // The ticks are divided by the time that really passed: a sleep that ends
  // late on a busy machine would otherwise read as a faster processor.
  const Nanos elapsed = std::max(clock.Now() - from, Nanos(std::chrono::milliseconds(kClockMeasureMs)));
  if (raised) ::setpriority(PRIO_PROCESS, thread, niceBefore);
  const double elapsedUs = std::chrono::duration<double, std::micro>(elapsed).count();
  return static_cast<double>(end - start) / elapsedUs;
}

}  // namespace corvane
