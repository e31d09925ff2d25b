#pragma once
// CPU clock throttling through cpufreq, for processors whose chipset has no
// throttling register: the chipset's steps (100, 87.5, ... 12.5 % of the time
// the clock runs) become caps on the clock. Each policy's scaling_max_freq is
// set to that share of its cpuinfo_max_freq, the nearest frequency at or below
// it where the driver lists its frequencies; with intel_pstate active its
// max_perf_pct is set instead. The caps found at start are put back when the
// object goes, and by the helper should the program end without doing so.

#include <optional>
#include <string>
#include <vector>

#include "hw/channel/PciCPUThrottIo.h"
#include "hw/channel/KernelAttributeProtocol.h"
#include "hw/kernel/SysfsAttribute.h"

namespace corvane {

namespace cpufreq {
constexpr std::string_view kPolicies = "devices/system/cpu/cpufreq";
constexpr std::string_view kIntelPstate = "devices/system/cpu/intel_pstate";
// The steps offered, as the chipsets' throttling tables have them.
constexpr double kStepPercent = 12.5;
constexpr int kStepCount = 8;
// The cap (kHz) of `percent` of `maxKhz`: the highest listed frequency at or
// below that share, or the lowest listed one; the share itself with no list.
long long CapKhz(double percent, long long maxKhz, const std::vector<long long>& available);
}  // namespace cpufreq

class CpufreqThrottIo final : public PciCPUThrottIo {
 public:
  ~CpufreqThrottIo() override;

  // Some policy reads its limits, or intel_pstate is active. Notes the caps in force.
  bool Detect() override;
  // The step whose cap is in force; a cap set by someone else as the share of
  // the top frequency it allows.
  double GetThrottlePercent() override;
  // One of the eight steps; false, nothing written, for another value.
  bool SetThrottlePercent(double percent) override;

  bool UsesIntelPstate() const { return pstate_.has_value(); }
  // The policies found, by folder name ("policy0").
  std::vector<std::string> PolicyNames() const;

 private:
  struct Policy {
    std::string path;  // relative: devices/system/cpu/cpufreq/policyK
    long long maxKhz = 0;
    std::vector<long long> available;
    SysfsAttribute cap;
    std::optional<long long> savedKhz;
  };
  struct Pstate {
    SysfsAttribute maxPerfPct;
    std::optional<long long> savedPct;
  };

  std::optional<Policy> ReadPolicy(const std::string& folder) const;
  // The attribute writes that set `percent`.
  std::vector<driver::AttributeWrite> WritesFor(double percent) const;
  std::vector<driver::AttributeWrite> SavedWrites() const;
  void RestoreCaps();

  std::vector<Policy> policies_;
  std::optional<Pstate> pstate_;
  std::optional<double> lastSet_;
  bool armed_ = false;
};

}  // namespace corvane
