#include "engine/AutoThread2.h"

#include "engine/CheckBalancedThread.h"

namespace corvane {

AutoThread2::AutoThread2(EngineHost& host, CheckBalancedThread* balance)
    : WorkerThread("AutoThread2"),
      DeadlineTemp(host.ReadBoardInt("DeadlineTemp", kDefaultDeadlineTemp)),
      host_(host),
      balance_(balance) {}

AutoThread2::~AutoThread2() {
  Terminate();
  Resume();
  WaitFor();
}

void AutoThread2::Execute() {
  while (CheckPause()) {
    Cycle();
    IdleMs(kCycleMs);
  }
}

void AutoThread2::Cycle() {
  const double t = host_.ReadCpuTemperature(host_.Channels().CPUTemp);
  if (host_.State().AutoModeActive && !FansFullActive) ControlLaw(t);
  FullFanProtection(t);
  DeadlineProtection(t);
}

// 200 RPM (CPU fan) and 150 RPM (system fan) per degree off the set point,
// around 2000 RPM at light load and around the balance speeds under heavy load.
void AutoThread2::ControlLaw(double t) {
  EngineState& s = host_.State();
  const double delta = t - s.StandardTemp;
  double cpuBase = kBaseRpm;
  double sysBase = kBaseRpm;
  if (host_.CpuUsagePercent() > kHeavyLoadPercent) {
    if (s.BalCpuFanRpm != 0 && s.BalSysFanRpm != 0) {
      const int balDiff = balance_ ? balance_->BalDiff.load() : 0;
      s.BalSysFanRpm = s.BalCpuFanRpm - balDiff;
    }
    cpuBase = s.BalCpuFanRpm;
    sysBase = s.BalSysFanRpm;
  }
  SetCpuFanRpm(static_cast<int>(cpuBase + delta * kCpuRpmPerDegree));
  SetSysFanRpm(static_cast<int>(sysBase + delta * kSysRpmPerDegree));
}

void AutoThread2::SetCpuFanRpm(int target) {
  SteerFan(host_.Channels().CPUFanCtrl, host_.DutyForFanRpm(Fan::kCpu, target));
}

void AutoThread2::SetSysFanRpm(int target) {
  SteerFan(host_.Channels().SYSFanCtrl, host_.DutyForFanRpm(Fan::kSystem, target));
}

// A duty the output already holds is not written again: the sampling thread
// reads the duties back every sample, so a register changed behind the
// program's back (firmware, a resume) is seen and written at the next cycle.
void AutoThread2::SteerFan(int channel, int duty) {
  if (!host_.FanDutyHeld(channel, duty)) host_.WriteFanDuty(channel, duty);
}

void AutoThread2::FullFanProtection(double t) {
  Protect(FansFullActive, t, host_.State().MaxCpuTemp, [this] {
    host_.WriteFanDuty(host_.Channels().CPUFanCtrl, host_.MaxDuty());
    host_.WriteFanDuty(host_.Channels().SYSFanCtrl, host_.MaxDuty());
    host_.ShowFansFull();
  });
}

void AutoThread2::DeadlineProtection(double t) {
  Protect(DeadlineActive, t, DeadlineTemp, [this] { host_.EnterDeadlineProtection(); });
}

// A protection enters at its limit and ends more than the margin below it, by
// applying the mode again. The flag is set before the entry's steps: a mode
// applied on the user-interface thread while they run clears it again, so the
// next cycle enters anew instead of leaving the mode's settings in place.
void AutoThread2::Protect(std::atomic<bool>& active, double t, double limit, const std::function<void()>& enter) {
  if (!active && t >= limit) {
    active = true;
    UpdateBalanceHold();
    enter();
  }
  if (active && t < limit - kExitMargin) {
    host_.ReapplyCurrentMode();
    active = false;
    host_.ProtectionEnded();
    UpdateBalanceHold();
  }
}

void AutoThread2::ClearProtections() {
  FansFullActive = false;
  DeadlineActive = false;
  UpdateBalanceHold();
}

void AutoThread2::UpdateBalanceHold() {
  if (!balance_) return;
  std::lock_guard lock(holdMutex_);
  const bool hold = FansFullActive || DeadlineActive;
  if (hold == balanceHeld_) return;
  balanceHeld_ = hold;
  if (hold)
    balance_->Suspend();
  else
    balance_->Resume();
}

}  // namespace corvane
