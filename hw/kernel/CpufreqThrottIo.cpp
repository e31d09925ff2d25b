/*
 * Turns a throttle percentage into clock caps and reads the caps in force back as a percentage.
 * Detect must run first: it picks the intel_pstate attribute or the per-policy ones and notes
 * their present values, on which the later calls rely. Setting a step first registers those saved
 * values with the server, then writes the new caps through WriteKernelAttribute. Destruction
 * writes the saved values back and withdraws the registration.
 */
#include "hw/kernel/CpufreqThrottIo.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "hw/kernel/AttributeWrites.h"

namespace corvane {
namespace fs = std::filesystem;

namespace cpufreq {

// With a maximum of 3000000 kHz and 800000, 1600000 and 2400000 listed, 62.5 % is 1875000 and
// gives 1600000. At 12.5 % the share is 375000, below every entry, so the lowest, 800000, is
// taken.
long long CapKhz(double percent, long long maxKhz, const std::vector<long long>& available) {
  const auto share = static_cast<long long>(static_cast<double>(maxKhz) * percent / 100.0);
  if (available.empty()) return share;
  long long best = -1;
  for (long long khz : available)
    if (khz <= share) best = std::max(best, khz);
  return best >= 0 ? best : *std::min_element(available.begin(), available.end());
}

}  // namespace cpufreq

namespace {

using namespace cpufreq;

std::optional<long long> ReadInteger(const std::string& relative) {
  const std::optional<std::string> text = ReadSysfsText(SysfsPath(relative));
  return text ? ParseAttributeInteger(*text) : std::nullopt;
}

// Unreadable text counts as empty and gives an empty list, which makes CapKhz use the plain share.
std::vector<long long> ReadFrequencyList(const std::string& relative) {
  std::vector<long long> list;
  std::istringstream words(ReadSysfsText(SysfsPath(relative)).value_or(""));
  for (std::string word; words >> word;)
    if (const std::optional<long long> khz = ParseAttributeInteger(word); khz && *khz > 0) list.push_back(*khz);
  return list;
}

bool IsStep(double percent) {
  const double steps = percent / kStepPercent;
  return steps >= 1.0 && steps <= kStepCount && steps == std::floor(steps);
}

// intel_pstate takes whole percentages: a step's share, truncated.
long long PstatePercent(double percent) { return static_cast<long long>(percent); }

}  // namespace

// The local list is dropped even if the server refused to clear it; otherwise the next owner's
// request would send it again.
CpufreqThrottIo::~CpufreqThrottIo() {
  RestoreCaps();
  ForgetKernelRestoreWrites(this);
}

// A policy without a positive maximum or a readable present cap is left out, so each one kept has
// a savedKhz to restore.
std::optional<CpufreqThrottIo::Policy> CpufreqThrottIo::ReadPolicy(const std::string& folder) const {
  Policy policy;
  policy.path = std::string(kPolicies) + "/" + folder;
  const std::optional<long long> maxKhz = ReadInteger(policy.path + "/cpuinfo_max_freq");
  if (!maxKhz || *maxKhz <= 0) return std::nullopt;
  policy.maxKhz = *maxKhz;
  policy.available = ReadFrequencyList(policy.path + "/scaling_available_frequencies");
  policy.cap = SysfsAttribute(SysfsPath(policy.path + "/scaling_max_freq"));
  policy.savedKhz = policy.cap.ReadInteger();
  if (!policy.savedKhz) return std::nullopt;
  return policy;
}

bool CpufreqThrottIo::Detect() {
  policies_.clear();
  pstate_.reset();
  const std::string pstate(kIntelPstate);
  const std::optional<std::string> status = ReadSysfsText(SysfsPath(pstate + "/status"));
  Pstate candidate{SysfsAttribute(SysfsPath(pstate + "/max_perf_pct")), std::nullopt};
  candidate.savedPct = candidate.maxPerfPct.ReadInteger();
  // A missing status file does not rule intel_pstate out; a status other than "active" does, and
  // the policies are used instead.
  if (candidate.savedPct && (!status || *status == "active")) pstate_ = std::move(candidate);

  std::vector<std::string> folders;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(SysfsPath(kPolicies), error)) {
    const std::string folder = entry.path().filename().string();
    if (folder.starts_with("policy")) folders.push_back(folder);
  }
  // Shorter names come first, which puts policy2 before policy10. The front policy is the one
  // GetThrottlePercent reads.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& folder : folders)
    if (std::optional<Policy> policy = ReadPolicy(folder)) policies_.push_back(std::move(*policy));
  return pstate_.has_value() || !policies_.empty();
}

std::vector<std::string> CpufreqThrottIo::PolicyNames() const {
  std::vector<std::string> names;
  for (const Policy& policy : policies_) names.push_back(fs::path(policy.path).filename().string());
  return names;
}

double CpufreqThrottIo::GetThrottlePercent() {
  // What a step puts into the attribute read, and what is in it now.
  std::function<long long(double)> applied;
  std::optional<long long> now;
  double top = 100.0;
  if (pstate_) {
    applied = PstatePercent;
    now = pstate_->maxPerfPct.ReadInteger();
  } else if (!policies_.empty()) {
    const Policy& first = policies_.front();
    applied = [&first](double percent) { return CapKhz(percent, first.maxKhz, first.available); };
    now = first.cap.ReadInteger();
    top = static_cast<double>(first.maxKhz);
  }
  if (!now) return 100.0;
  // Several steps can share one cap: with 800000 kHz the lowest listed and a 3000000 maximum, both
  // 25 % and 12.5 % give 800000. The last step set therefore wins while its cap is still in force;
  // otherwise the scan below reports the highest match.
  if (lastSet_ && applied(*lastSet_) == *now) return *lastSet_;
  for (int step = kStepCount; step >= 1; --step)
    if (applied(step * kStepPercent) == *now) return step * kStepPercent;
  return std::min(100.0, static_cast<double>(*now) * 100.0 / top);
}

std::vector<driver::AttributeWrite> CpufreqThrottIo::WritesFor(double percent) const {
  std::vector<driver::AttributeWrite> writes;
  if (pstate_) {
    writes.push_back({std::string(kIntelPstate) + "/max_perf_pct", static_cast<std::uint32_t>(PstatePercent(percent))});
    return writes;
  }
  for (const Policy& policy : policies_)
    writes.push_back({policy.path + "/scaling_max_freq",
                      static_cast<std::uint32_t>(CapKhz(percent, policy.maxKhz, policy.available))});
  return writes;
}

// With intel_pstate in use the policies are skipped, matching what WritesFor changes.
std::vector<driver::AttributeWrite> CpufreqThrottIo::SavedWrites() const {
  std::vector<driver::AttributeWrite> writes;
  if (pstate_ && pstate_->savedPct)
    writes.push_back({std::string(kIntelPstate) + "/max_perf_pct", static_cast<std::uint32_t>(*pstate_->savedPct)});
  if (!pstate_)
    for (const Policy& policy : policies_)
      writes.push_back({policy.path + "/scaling_max_freq", static_cast<std::uint32_t>(*policy.savedKhz)});
  return writes;
}

bool CpufreqThrottIo::SetThrottlePercent(double percent) {
  if (!IsStep(percent) || (!pstate_ && policies_.empty())) return false;
  // The helper puts the caps back should the program end without doing so.
  if (!armed_) armed_ = SetKernelRestoreWrites(this, SavedWrites());
  bool all = true;
  // The write stands left of && so that the remaining policies are still written after one fails.
  for (const driver::AttributeWrite& write : WritesFor(percent)) all = WriteKernelAttribute(write.path, write.value) && all;
  if (all) lastSet_ = percent;
  return all;
}

void CpufreqThrottIo::RestoreCaps() {
  if (!armed_ && !lastSet_) return;  // never changed
  for (const driver::AttributeWrite& write : SavedWrites()) WriteKernelAttribute(write.path, write.value);
  // Cleared only after the caps are written back, so the server's list still covers a connection
  // that closes in between.
  if (armed_) SetKernelRestoreWrites(this, {});
}

}  // namespace corvane
