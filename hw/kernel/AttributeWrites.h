#pragma once
// Writes of kernel attributes (fan pwm and enable, cpufreq caps). They need
// privilege, so each is a request to whatever serves the driver requests: the
// helper, or the simulated board's server in this process.

#include <cstdint>
#include <span>
#include <string_view>

#include "hw/channel/KernelAttributeProtocol.h"

namespace corvane {

// Writes `value` to the attribute at `relative` (below the sysfs root). False
// when no server is reached or it refuses the write.
bool WriteKernelAttribute(std::string_view relative, std::uint32_t value);
// Hands the server the writes to perform should this program's connection
// close before they are cleared: `owner`'s list (an empty list clears it),
// sent together with every other owner's. False when refused; the lists then
// stay as they were.
bool SetKernelRestoreWrites(const void* owner, std::span<const driver::AttributeWrite> writes);
// Drops `owner`'s list here without telling the server (an owner going away
// after its connection closed).
void ForgetKernelRestoreWrites(const void* owner);

}  // namespace corvane
