/*
 * Drives the stalled fan at full duty, reapplies the current mode, then raises that fan's shared
 * minimum by one step, passes it to the slider and settings, and alerts.
 */
#include "engine/StalledFanRecovery.h"

#include <string>

#include "engine/ChannelLabels.h"
#include "engine/FanChannels.h"

namespace corvane {
namespace {

constexpr int kSliderFull = 100;

}  // namespace

void StalledFanRecovery::Recover(Fan fan) {
  const bool cpu = fan == Fan::kCpu;
  const int maxDuty = devices_.MaxDuty();
  WriteFanDuty(devices_.HwMonitor.get(), cpu ? channels_.CPUFanCtrl : channels_.SYSFanCtrl, maxDuty,
               &devices_.FanDuties);
  modes_.ReapplyCurrentMode();
  std::atomic<int>& minimum = cpu ? state_.MinCpuFanCtrl : state_.MinSysFanCtrl;
  if (minimum < maxDuty) ++minimum;
  // In whole percent, rounded down: a minimum of 41 with a full duty of 127 gives 32. A full duty
  // of 0 would divide by zero.
  if (maxDuty > 0) window_.SetFanSliderMinimum(fan, minimum * kSliderFull / maxDuty);
  settings_.WriteBoardString(cpu ? "MinCpuFanCtrl" : "MinSysFanCtrl", std::to_string(minimum));
  const BoardChannelLabels labels = ReadChannelLabels(devices_, channels_);
  alerts_.Raise(AlertKind::kFanStalled,
                cpu ? WithLabel("CPU fan", labels.cpuFan) : WithLabel("system fan", labels.sysFan));
}

}  // namespace corvane
