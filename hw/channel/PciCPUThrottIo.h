#pragma once
// The chipset's CPU clock throttling. The percentage is the share of time the
// CPU clock runs: 100.0 means no throttling. Never takes BusLock.

#include <cstdint>
#include <vector>

#include "hw/channel/IOInterface.h"

namespace corvane {

class PciCPUThrottIo : public IOInterface {
 public:
  virtual ~PciCPUThrottIo() = default;

  // The chipset is present.
  virtual bool Detect() = 0;
  // 100.0 when throttling is off, otherwise the percentage of the current duty code.
  virtual double GetThrottlePercent() = 0;
  // Writes the duty step whose percentage equals `percent` exactly; false, and
  // nothing written, when the chipset has no such step.
  virtual bool SetThrottlePercent(double percent) = 0;
  // The single ports GetThrottlePercent reads, so that a sample may read them
  // ahead with the rest (ReadAhead); none by default.
  virtual std::vector<std::uint32_t> ThrottlePercentPorts() const { return {}; }
};

}  // namespace corvane
