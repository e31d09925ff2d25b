#include "hw/channel/PlatformSeams.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace corvane {
namespace {

class MachineCounter final : public TimeStampCounter {
 public:
  std::uint64_t Read() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // No time-stamp counter: a 1 GHz count from the steady clock stands in.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
  }
};

// The first line of /proc/stat sums every processor's time in clock ticks:
// user nice system idle iowait irq softirq steal ...
class ProcStat final : public CpuTimesSource {
 public:
  bool Read(CpuTimes& times) override {
    std::ifstream in("/proc/stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind("cpu ", 0) != 0) return false;
    std::istringstream fields(line.substr(4));
    unsigned long long value = 0, total = 0, idle = 0;
    for (int i = 0; fields >> value; ++i) {
      if (i >= 8) break;  // guest times are already counted in user and nice
      total += value;
      if (i == 3 || i == 4) idle += value;  // idle and waiting for I/O
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (total == 0 || ticks <= 0 || processors <= 0) return false;
    times.processors = static_cast<int>(processors);
    times.idleSeconds = static_cast<double>(idle) / static_cast<double>(ticks);
    times.timeSeconds = static_cast<double>(total) / static_cast<double>(ticks) / static_cast<double>(processors);
    return true;
  }
};

}  // namespace

std::unique_ptr<TimeStampCounter> MakeMachineTimeStampCounter() { return std::make_unique<MachineCounter>(); }

std::unique_ptr<CpuTimesSource> MakeMachineCpuTimes() { return std::make_unique<ProcStat>(); }

}  // namespace corvane
