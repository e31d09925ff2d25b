#pragma once
// This computer's processors as the simulation's load follows them: their idle
// time summed (/proc/uptime, kept open) and the count of those online at
// start. Cheaper than the per-processor table of /proc/stat, which the kernel
// makes afresh, interrupt counts and all, at every read; time waiting for I/O
// counts as busy here, which a load that only warms a simulated processor may do.

#include <memory>
#include <string_view>

#include "hw/channel/PlatformSeams.h"

namespace corvane::sim {

std::unique_ptr<CpuTimesSource> MakeHostIdle();

// The figures of a /proc/uptime text ("uptime idle", seconds) for `processors`;
// false when it does not start with two numbers or there are no processors.
bool ParseUptime(std::string_view text, int processors, CpuTimes& times);
// The number of processors in a CPU list such as /sys/devices/system/cpu/online
// holds ("0-3,6,8-9" is 7); 0 when it is not one.
int CountCpuList(std::string_view list);

}  // namespace corvane::sim
