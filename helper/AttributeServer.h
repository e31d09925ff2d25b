#pragma once
// Serves writes of kernel attributes below one sysfs root: a fan's pwm and its
// enable under class/hwmon, a cpufreq policy's scaling_max_freq and
// intel_pstate's max_perf_pct, each within the values the kernel documents for
// it. The path is checked as written (no "..", no other attribute), then
// resolved and must stay below the root: a link that leads out is refused.
// Everything else is refused, nothing done.
//
// The kernel's attribute files are root's, mode 0644, and the helper drops its
// capabilities once it is ready: so the server opens every writable attribute
// it would serve when it is made, still privileged, and writes through those
// descriptors later. A file that appears afterwards (a driver loaded later) is
// opened when written, which a helper without privileges may not be allowed.

#include <functional>
#include <map>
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
  ~AttributeServer() override;
  AttributeServer(const AttributeServer&) = delete;
  AttributeServer& operator=(const AttributeServer&) = delete;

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
  // Opens for writing every attribute below the root that a write could reach.
  void HoldWritableFiles();
  // A descriptor open on `file` as it is now (not on a file since replaced); -1 for none.
  int HeldDescriptor(const std::string& file) const;

  std::string root_;  // canonical
  std::map<std::string, int> held_;  // resolved file -> descriptor open for writing
  RefusalReport report_;
  std::mutex mutex_;
};

}  // namespace corvane
