#pragma once
// Serves writes of kernel attributes below one sysfs root: a fan's pwm and its
// enable under class/hwmon, a cpufreq policy's scaling_max_freq and
// intel_pstate's max_perf_pct, each within the values the kernel documents for
// it. The path is checked as written (no "..", no other attribute), then
// resolved and must stay below the root: a link that leads out is refused.
// Everything else is refused, nothing done.

#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "hw/channel/DriverTransport.h"
#include "hw/channel/KernelAttributeProtocol.h"

namespace corvane {

class AttributeServer final : public DriverRequestSink {
 public:
  using RefusalReport = std::function<void(const std::string& line)>;
  explicit AttributeServer(std::string sysfsRoot, RefusalReport report = {});

  // kWriteAttribute: one write. False for any other code or a refused write.
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override;
  // Whether every write of a list would be served.
  bool Permits(std::span<const driver::AttributeWrite> writes);
  // Performs a list in order, skipping what is refused.
  void Perform(std::span<const driver::AttributeWrite> writes);

  // The resolved file a write may go to; empty when it is refused.
  std::string Resolve(const driver::AttributeWrite& write) const;

 private:
  bool Write(const driver::AttributeWrite& write);
  bool ValueAllowed(const driver::AttributeWrite& write) const;

  std::string root_;  // canonical
  RefusalReport report_;
  std::mutex mutex_;
};

}  // namespace corvane
