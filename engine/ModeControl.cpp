#include "engine/ModeControl.h"

#include "engine/AutoThread2.h"
#include "engine/FanChannels.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/OperatingModes.h"

namespace corvane {
namespace {

// Mode buttons (0..2) and the codes the modes leave in ModeCode.
constexpr int kNormalButton = 0;
constexpr int kQuietButton = 1;
constexpr int kFuzzyButton = 2;
constexpr int kNormalMode = 0;
constexpr int kQuietMode = 1;
constexpr int kFuzzyLowMode = 3;
constexpr int kFuzzyHighMode = 4;

// The sampling thread stands still while a mode is applied, so its Fuzzy level
// switching cannot interleave with the mode and its clock measurement cannot
// overlap the mode's.
class SamplingPause {
 public:
  explicit SamplingPause(WorkerThread* thread) : thread_(thread) {
    if (thread_) thread_->SuspendAndWait();
  }
  ~SamplingPause() {
    if (thread_) thread_->Resume();
  }
  SamplingPause(const SamplingPause&) = delete;
  SamplingPause& operator=(const SamplingPause&) = delete;

 private:
  WorkerThread* thread_;
};

// The hourglass over a whole mode application.
class WaitCursor {
 public:
  explicit WaitCursor(EngineWindow& window) : window_(window), shown_(window.ShowWaitCursor()) {}
  ~WaitCursor() {
    if (shown_) window_.RestoreCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  EngineWindow& window_;
  bool shown_;
};

// The button whose click action applies mode code `mode`; -1 for none.
int ModeButton(int mode) {
  switch (mode) {
    case kNormalMode: return kNormalButton;
    case kQuietMode: return kQuietButton;
    case kFuzzyLowMode:
    case kFuzzyHighMode: return kFuzzyButton;
    default: return -1;
  }
}

}  // namespace

void ModeControl::BeginMode(int buttonIndex) {
  window_.ShowAppliedMode(buttonIndex);
  if (threads_.AutoFanThread) threads_.AutoFanThread->ClearProtections();
}

// A protection that entered while the mode was being applied had its full
// duties overwritten by the mode's; clearing it again lets the control thread's
// next cycle enter it anew instead of leaving the fans at the mode's duties.
void ModeControl::EndMode(const char* defaultValue) {
  if (threads_.AutoFanThread) threads_.AutoFanThread->ClearProtections();
  settings_.WriteBoardString("Default", defaultValue);
}

// Quiet's fixed duties, written even when 0; without any the automatic
// control takes the fans.
void ModeControl::ApplyQuietFanDuties() {
  const int cpu = settings_.ReadBoardInt("Qui_CpuFanctrlValue", 0);
  const int sys = settings_.ReadBoardInt("Qui_SysFanctrlValue", 0);
  const bool fixed = (cpu != 0 && channels_.CPUFanCtrl != 0) || (sys != 0 && channels_.SYSFanCtrl != 0);
  window_.SetAutoModeBox(!fixed);
  WriteFanDuty(devices_.HwMonitor.get(), channels_.CPUFanCtrl, cpu, &devices_.FanDuties);
  WriteFanDuty(devices_.HwMonitor.get(), channels_.SYSFanCtrl, sys, &devices_.FanDuties);
  window_.RefreshFanSliders();
}

void ModeControl::ApplyNormal() {
  const WaitCursor wait(window_);
  const SamplingPause pause(threads_.MonitorThread.get());
  BeginMode(kNormalButton);
  state_.ModeCode = kNormalMode;
  steps_.ReadStandardTemp("Nor_StandardTemp");
  state_.BalCpuFanRpm = settings_.ReadBoardInt("Nor_BalCpuFanRPM", 0);
  state_.BalSysFanRpm = settings_.ReadBoardInt("Nor_BalSysFanRPM", 0);
  window_.ShowUsageBar(false);
  steps_.ApplyThrottling(settings_.ReadBoardString("Nor_CPUThrottlingPercent"));
  if (devices_.HwMonitor) {
    window_.SetAutoModeBox(true);
    window_.RefreshFanSliders();
  }
  const ModeSteps::VoltagePlan plan = steps_.ApplyVoltageSteps("Nor_", false);
  if (devices_.ClockGen) {
    steps_.ReadNominalFsb();
    steps_.ApplyModeFsb("Nor_OverCPUClk", kAllFsbClasses);
  }
  steps_.FinishVoltageSteps(plan, kNormalMode);
  EndMode("1");
}

void ModeControl::ApplyQuiet() {
  const WaitCursor wait(window_);
  const SamplingPause pause(threads_.MonitorThread.get());
  BeginMode(kQuietButton);
  state_.ModeCode = kQuietMode;
  window_.ShowUsageBar(false);
  steps_.ApplyThrottling(settings_.ReadBoardString("Qui_CPUThrottlingPercent"));
  if (devices_.HwMonitor) ApplyQuietFanDuties();
  steps_.FinishVoltageSteps(steps_.ApplyVoltageSteps("Qui_", false), kQuietMode);
  if (devices_.ClockGen) {
    steps_.ReadNominalFsb();
    steps_.ApplyModeFsb("Qui_OverCPUClk", kQuietFsbClasses);
  }
  EndMode("2");
}

void ModeControl::ApplyFuzzy() {
  const WaitCursor wait(window_);
  {
    const SamplingPause pause(threads_.MonitorThread.get());
    BeginMode(kFuzzyButton);
    window_.ShowUsageBar(true);
    ApplyLevel(false, true);
    if (threads_.MonitorThread) threads_.MonitorThread->FuzzyHigh = false;
  }
  if (devices_.HwMonitor) {
    window_.SetAutoModeBox(true);
    window_.RefreshFanSliders();
  }
  EndMode("3");
}

void ModeControl::ApplyFuzzyLevel(bool high) {
  AutoThread2* control = threads_.AutoFanThread.get();
  if (control && control->DeadlineActive) {
    ApplyLevel(high, false);
    return;
  }
  ApplyLevel(high, true);
  // The deadline protection entered while the level was applied, so its steps
  // may have run before the level's: it enters anew at its next cycle.
  if (control && control->DeadlineActive) control->ClearProtections();
}

// Window changes go to the user-interface thread.
void ModeControl::ApplyLevel(bool high, bool raiseBoard) {
  const std::string level = high ? "Fuz_Hi" : "Fuz_Lo";
  steps_.ReadStandardTemp(level + "StandardTemp");
  state_.ModeCode = high ? kFuzzyHighMode : kFuzzyLowMode;
  state_.BalCpuFanRpm = settings_.ReadBoardInt("Fuz_HiBalCpuFanRPM", 0);
  state_.BalSysFanRpm = settings_.ReadBoardInt("Fuz_HiBalSysFanRPM", 0);
  steps_.ReadNominalFsb();
  std::string throttling;
  if (!high) {
    throttling = settings_.ReadBoardString("Fuz_LoCPUThrottlingPercent");
  } else if (const auto key = ClassKey("Fuz_HiCPUThrottlingPercent", kAllFsbClasses, steps_.NominalFsb())) {
    throttling = settings_.ReadBoardString(*key);
  }
  if (!raiseBoard) {
    steps_.ThrottleAtLeast(throttling);
    return;
  }
  steps_.ApplyThrottling(throttling);
  steps_.FinishVoltageSteps(steps_.ApplyVoltageSteps(level, true), state_.ModeCode);
  steps_.ApplyModeFsb(level + "OverclockCPUClk", kAllFsbClasses);
}

// The click action of mode button 0, 1 or 2; any other index applies nothing.
void ModeControl::ClickModeButton(int button) {
  switch (button) {
    case kNormalButton: ApplyNormal(); break;
    case kQuietButton: ApplyQuiet(); break;
    case kFuzzyButton: ApplyFuzzy(); break;
    default: break;
  }
}

void ModeControl::ReapplyCurrentMode() {
  HandOff::Run([this] {
    if (window_.Exiting()) return;
    ClickModeButton(ModeButton(state_.ModeCode));
    if (threads_.MonitorThread) threads_.MonitorThread->FuzzyHigh = false;
  });
}

void ModeControl::PressDefaultMode() {
  HandOff::Run([this] {
    if (!window_.Exiting()) ClickModeButton(settings_.ReadBoardInt("Default", 0) - 1);
  });
}

}  // namespace corvane
