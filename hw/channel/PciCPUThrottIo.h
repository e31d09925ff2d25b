#pragma once
// The chipset's CPU clock throttling. The percentage is the share of time the
// CPU clock runs: 100.0 means no throttling. Never takes BusLock.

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
};

}  // namespace corvane
