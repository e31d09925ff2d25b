// The main window's fan control, operating modes, protections and calibration
// steps: what the sliders, the Auto Mode box and the mode buttons do, and what
// the automatic control, the balance check and the calibration ask of the window.

#include <QApplication>

#include <algorithm>

#include "app/Settings.h"
#include "app/TFormMain.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/OperatingModes.h"
#include "engine/SampleFormat.h"
#include "engine/ScanProgressThread.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormProgress.h"

namespace corvane {
namespace {

constexpr int kSliderFull = 100;
constexpr double kNoThrottling = 100.0;
constexpr int kNoVoltageStep = -1;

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

// The hourglass over a whole mode application, while the window is on screen
// (loading the cursor theme for a window nobody sees only delays the start).
class WaitCursor {
 public:
  explicit WaitCursor(const QWidget& window) : shown_(window.isVisible()) {
    if (shown_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown_) QApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_;
};

}  // namespace

// --- what the engine's threads reach ---

int TFormMain::MaxDuty() const { return HwMonitor ? HwMonitor->MaxDuty : 0; }

int TFormMain::CpuUsagePercent() const { return MonitorThread ? MonitorThread->CpuUsagePercent.load() : 0; }

void TFormMain::WriteBoardString(std::string_view key, const std::string& value) {
  WriteIniString(BoardModelCode, key, value);
}

int TFormMain::DutyForFanRpm(Fan fan, int rpm) {
  const bool cpu = fan == Fan::kCpu;
  return DutyForRpm(cpu ? CpuFanRpmTable : SysFanRpmTable, DutyStepTable_, DutyStepScale_, MaxDuty(),
                    cpu ? Engine.MinCpuFanCtrl : Engine.MinSysFanCtrl, rpm);
}

// --- manual and automatic fan control ---

void TFormMain::TrackBarCpuFanChange(int position) { OnTrackBarChange(Fan::kCpu, position); }

void TFormMain::TrackBarSysFanChange(int position) { OnTrackBarChange(Fan::kSystem, position); }

// By hand the slider sets the duty, never below the fan's minimum; in Auto Mode
// the slider only follows what the automatic control writes.
void TFormMain::OnTrackBarChange(Fan fan, int position) {
  const bool cpu = fan == Fan::kCpu;
  if (!Engine.AutoModeActive && !exiting_) {
    const int maxDuty = MaxDuty();
    const int minimum = cpu ? Engine.MinCpuFanCtrl : Engine.MinSysFanCtrl;
    int duty = position * maxDuty / kSliderFull;
    if (duty < minimum) duty = std::min(minimum, maxDuty);
    WriteFanDuty(cpu ? Channels_.CPUFanCtrl : Channels_.SYSFanCtrl, duty);
  }
  (cpu ? form_->LblCpuFanPercent : form_->LblSysFanPercent)->setText(QString::number(position));
}

// Either way the monitor is put under software control first (the ITE chips
// start at full duty), before the automatic control or the sliders take over.
void TFormMain::CheckBoxEnableAutoClick() {
  ui::MainWindowForm& f = *form_;
  const bool automatic = f.CheckBoxEnableAuto->isChecked();
  if (automatic) {
    f.TrackBarCpuFan->setEnabled(false);
    f.TrackBarSysFan->setEnabled(false);
  }
  if (HwMonitor) HwMonitor->EnableFanControl();
  Engine.AutoModeActive = automatic;
  if (!automatic) {
    f.TrackBarCpuFan->setEnabled(true);
    f.TrackBarSysFan->setEnabled(true);
  }
  RefreshFanSliders();
}

// A fan that read 0 for too long in Auto Mode: spin it up, apply the mode again
// and never let the control go that low again. A minimum that has reached the
// full duty stays there.
void TFormMain::RecoverStalledFan(Fan fan) {
  if (exiting_ || CalibrationRunning()) return;
  const bool cpu = fan == Fan::kCpu;
  WriteFanDuty(cpu ? Channels_.CPUFanCtrl : Channels_.SYSFanCtrl, MaxDuty());
  ReapplyCurrentMode();
  std::atomic<int>& minimum = cpu ? Engine.MinCpuFanCtrl : Engine.MinSysFanCtrl;
  if (minimum < MaxDuty()) ++minimum;
  if (MaxDuty() > 0) (cpu ? form_->TrackBarCpuFan : form_->TrackBarSysFan)->setMinimum(minimum * kSliderFull / MaxDuty());
  WriteBoardString(cpu ? "MinCpuFanCtrl" : "MinSysFanCtrl", std::to_string(minimum));
}

// --- operating modes ---

void TFormMain::BeginMode(int buttonIndex) {
  form_->ShowAppliedMode(buttonIndex);
  if (AutoFanThread) AutoFanThread->ClearProtections();
}

void TFormMain::EndMode(const char* defaultValue) { WriteBoardString("Default", defaultValue); }

// A set point that is missing or not a number keeps the running one.
void TFormMain::ReadStandardTemp(const std::string& key) {
  if (const auto value = ParseReal(ReadBoardString(key))) Engine.StandardTemp = *value;
}

// An empty text means no throttling; a text that is not a number leaves the
// throttling as it is.
void TFormMain::ApplyThrottling(const std::string& text) {
  if (!CpuThrottle) return;
  if (text.empty()) {
    CpuThrottle->SetThrottlePercent(kNoThrottling);
  } else if (const auto percent = ParseReal(text)) {
    CpuThrottle->SetThrottlePercent(*percent);
  }
}

// Shows and ticks the Auto Mode box, or hides and clears it; a change of state
// runs its handler.
void TFormMain::SetAutoModeBox(bool checked) {
  QCheckBox* box = form_->CheckBoxEnableAuto;
  box->setVisible(checked);
  box->setChecked(checked);
}

// The mode's Vcore and Vdimm steps: a fixed step is applied at once, a Vcore
// range picks its step by the measured CPU clock (the sampling thread is not
// measuring meanwhile). A voltage without a step is restored at once with
// `restoreAtOnce`, else left to FinishVoltageSteps. A range with fewer than five
// fields counts as none.
TFormMain::VoltagePlan TFormMain::ApplyVoltageSteps(const std::string& prefix, bool restoreAtOnce) {
  VoltagePlan plan;
  if (!GpioVolt) return plan;
  const int vcore = ReadBoardInt(prefix + "GPIOVcore", kNoVoltageStep);
  if (vcore >= 0) {
    GpioVolt->ApplyVcoreStep(ClampVoltageStep(vcore));
    plan.vcoreApplied = true;
  } else if (const auto range = ParseVcoreRange(ReadBoardString(prefix + "GPIOVcoreRange"))) {
    GpioVolt->ApplyVcoreStep(ClampVoltageStep(VcoreStepForClock(*range, MeasureCpuClockMhz())));
    plan.vcoreApplied = true;
  } else if (restoreAtOnce) {
    GpioVolt->RestoreVcore();
  } else {
    plan.restoreVcore = true;
  }
  const int vdimm = ReadBoardInt(prefix + "GPIOVdimm", kNoVoltageStep);
  if (vdimm >= 0)
    GpioVolt->ApplyVdimmStep(ClampVoltageStep(vdimm));
  else if (restoreAtOnce)
    GpioVolt->RestoreVdimm();
  else
    plan.restoreVdimm = true;
  return plan;
}

void TFormMain::FinishVoltageSteps(const VoltagePlan& plan, int modeCode) {
  if (!GpioVolt) return;
  if (plan.restoreVcore) GpioVolt->RestoreVcore();
  if (plan.restoreVdimm) GpioVolt->RestoreVdimm();
  SetOvervoltageText(OvervoltageText(modeCode, plan.vcoreApplied));
}

// The mode's FSB for the board's nominal bus class, or the nominal FSB. A text
// that is not a number leaves the bus as it is.
void TFormMain::ApplyModeFsb(const std::string& prefix, std::span<const int> classes) {
  if (!ClockGen) return;
  std::string text;
  if (const auto key = ClassKey(prefix, classes, NominalFsb)) text = ReadBoardString(*key);
  const bool nominal = text.empty();
  if (nominal) text = FormatGeneral(NominalFsb);  // written with the user's decimal separator
  const std::optional<double> mhz = nominal ? std::optional<double>(NominalFsb) : ParseReal(text);
  if (!mhz) return;
  SetOverclockFsbText(text);
  ClockGen->SetFsbMhz(*mhz);
}

void TFormMain::SetOverclockFsbText(const std::string& text) {
  HandOff::Run([this, &text] { OverclockFsbText = text; });
}

void TFormMain::SetOvervoltageText(const char* text) {
  HandOff::Run([this, text] { form_->PanelOvervoltage->setText(QString::fromLatin1(text)); });
}

// Quiet's fixed duties, written even when 0; without any the automatic
// control takes the fans.
void TFormMain::ApplyQuietFanDuties() {
  const int cpu = ReadBoardInt("Qui_CpuFanctrlValue", 0);
  const int sys = ReadBoardInt("Qui_SysFanctrlValue", 0);
  const bool fixed = (cpu != 0 && Channels_.CPUFanCtrl != 0) || (sys != 0 && Channels_.SYSFanCtrl != 0);
  SetAutoModeBox(!fixed);
  WriteFanDuty(Channels_.CPUFanCtrl, cpu);
  WriteFanDuty(Channels_.SYSFanCtrl, sys);
  RefreshFanSliders();
}

void TFormMain::ToolButton1Click() {
  const WaitCursor wait(*form_);
  const SamplingPause pause(MonitorThread.get());
  BeginMode(kNormalButton);
  Engine.ModeCode = kNormalMode;
  ReadStandardTemp("Nor_StandardTemp");
  Engine.BalCpuFanRpm = ReadBoardInt("Nor_BalCpuFanRPM", 0);
  Engine.BalSysFanRpm = ReadBoardInt("Nor_BalSysFanRPM", 0);
  form_->ProgressBarCPUUsage->hide();
  ApplyThrottling(ReadBoardString("Nor_CPUThrottlingPercent"));
  if (HwMonitor) {
    SetAutoModeBox(true);
    RefreshFanSliders();
  }
  const VoltagePlan plan = ApplyVoltageSteps("Nor_", false);
  if (ClockGen) {
    NominalFsb = ClockGen->GetNominalFsbMhz();
    ApplyModeFsb("Nor_OverCPUClk", kAllFsbClasses);
  }
  FinishVoltageSteps(plan, kNormalMode);
  EndMode("1");
}

void TFormMain::ToolButton2Click() {
  const WaitCursor wait(*form_);
  const SamplingPause pause(MonitorThread.get());
  BeginMode(kQuietButton);
  Engine.ModeCode = kQuietMode;
  form_->ProgressBarCPUUsage->hide();
  ApplyThrottling(ReadBoardString("Qui_CPUThrottlingPercent"));
  if (HwMonitor) ApplyQuietFanDuties();
  FinishVoltageSteps(ApplyVoltageSteps("Qui_", false), kQuietMode);
  if (ClockGen) {
    NominalFsb = ClockGen->GetNominalFsbMhz();
    ApplyModeFsb("Qui_OverCPUClk", kQuietFsbClasses);
  }
  EndMode("2");
}

void TFormMain::ToolButton3Click() {
  const WaitCursor wait(*form_);
  {
    const SamplingPause pause(MonitorThread.get());
    BeginMode(kFuzzyButton);
    form_->ProgressBarCPUUsage->show();
    ApplyFuzzyLevel(false);
    if (MonitorThread) MonitorThread->FuzzyHigh = false;
  }
  if (HwMonitor) {
    SetAutoModeBox(true);
    RefreshFanSliders();
  }
  EndMode("3");
}

// Runs on the UI thread (the Fuzzy button) or on the sampling thread (level
// switching by load); window changes go to the UI thread.
void TFormMain::ApplyFuzzyLevel(bool high) {
  const std::string level = high ? "Fuz_Hi" : "Fuz_Lo";
  ReadStandardTemp(level + "StandardTemp");
  Engine.ModeCode = high ? kFuzzyHighMode : kFuzzyLowMode;
  Engine.BalCpuFanRpm = ReadBoardInt("Fuz_HiBalCpuFanRPM", 0);
  Engine.BalSysFanRpm = ReadBoardInt("Fuz_HiBalSysFanRPM", 0);
  if (ClockGen) NominalFsb = ClockGen->GetNominalFsbMhz();
  std::string throttling;
  if (!high) {
    throttling = ReadBoardString("Fuz_LoCPUThrottlingPercent");
  } else if (const auto key = ClassKey("Fuz_HiCPUThrottlingPercent", kAllFsbClasses, NominalFsb)) {
    throttling = ReadBoardString(*key);
  }
  ApplyThrottling(throttling);
  FinishVoltageSteps(ApplyVoltageSteps(level, true), Engine.ModeCode);
  ApplyModeFsb(level + "OverclockCPUClk", kAllFsbClasses);
}

// The click action of mode button 0, 1 or 2; any other index applies nothing.
void TFormMain::ClickModeButton(int button) {
  switch (button) {
    case kNormalButton: ToolButton1Click(); break;
    case kQuietButton: ToolButton2Click(); break;
    case kFuzzyButton: ToolButton3Click(); break;
    default: break;
  }
}

void TFormMain::ReapplyCurrentMode() {
  HandOff::Run([this] {
    if (exiting_) return;
    ClickModeButton(ModeButton(Engine.ModeCode));
    if (MonitorThread) MonitorThread->FuzzyHigh = false;
  });
}

// "Default" 1, 2 or 3 presses that mode's button; anything else applies no mode.
void TFormMain::PressDefaultMode() {
  HandOff::Run([this] {
    if (!exiting_) ClickModeButton(ReadBoardInt("Default", 0) - 1);
  });
}

// --- over-temperature protection ---

void TFormMain::ShowFansFull() {
  HandOff::Run([this] {
    form_->TrackBarCpuFan->setValue(kSliderFull);
    form_->TrackBarSysFan->setValue(kSliderFull);
  });
}

void TFormMain::EnterDeadlineProtection() {
  if (ClockGen) {
    ClockGen->SetFsbMhz(NominalFsb);
    SetOverclockFsbText(FormatGeneral(NominalFsb));
  }
  if (GpioVolt) {
    GpioVolt->RestoreVcore();
    GpioVolt->RestoreVdimm();
    SetOvervoltageText("No");
  }
  ApplyThrottling(ReadBoardString("Qui_CPUThrottlingPercent"));
  HandOff::Run([this] { tooHighCpuTemp_->ShowWarning(); });
}

// --- calibration ---

// Once the progress window has closed a calibration still stores its tables
// and applies the mode; a click meanwhile must not pause the threads it is
// about to release.
void TFormMain::ButtonCalibrateClick() {
  if (CalibrationRunning()) return;
  Engine.MinCpuFanCtrl = ReadBoardInt("MinCpuFanCtrl", 0);
  Engine.MinSysFanCtrl = ReadBoardInt("MinSysFanCtrl", 0);
  ReleaseOrPause(false);
  StartCalibration();
}

bool TFormMain::CalibrationRunning() const { return calibration_ && !calibration_->Finished(); }

void TFormMain::StartCalibration() {
  if (CalibrationRunning()) return;
  if (calibration_) calibration_->WaitFor();
  calibration_ = std::make_unique<ScanProgressThread>(*this);
  calibration_->Resume();
}

void TFormMain::ReleaseThreads() { ReleaseOrPause(true); }

void TFormMain::ReleaseOrPause(bool release) {
  for (WorkerThread* thread : {static_cast<WorkerThread*>(AutoFanThread.get()),
                               static_cast<WorkerThread*>(BalanceThread.get()),
                               static_cast<WorkerThread*>(MonitorThread.get())}) {
    if (!thread) continue;
    if (release)
      thread->Resume();
    else
      thread->SuspendAndWait();
  }
}

void TFormMain::ShowProgress() {
  HandOff::Run([this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form_->setEnabled(false);
    progress_ = std::make_unique<ui::TFormProgress>(form_.get());
    progress_->ShowCentred();
  });
}

void TFormMain::UpdateProgress(int percent) {
  HandOff::Run([this, percent] {
    if (progress_) progress_->SetProgress(percent);
  });
}

void TFormMain::CloseProgress() {
  HandOff::Run([this] {
    progress_.reset();
    form_->setEnabled(true);
    QApplication::restoreOverrideCursor();
  });
}

void TFormMain::StoreCalibration(const CalibrationResult& result) {
  DutyStepScale_ = result.dutyStepScale;
  CpuFanRpmCeiling = result.cpuFanRpmCeiling;
  SysFanRpmCeiling = result.sysFanRpmCeiling;
  CpuFanRpmTable = result.cpuFanRpmTable;
  SysFanRpmTable = result.sysFanRpmTable;
  SaveRpmTables();
  DeriveMinDuties();
}

void TFormMain::SaveRpmTables() {
  ExtrapolateOnePoint(CpuFanRpmTable, Engine.MinScanCpuFanRpm);
  ExtrapolateOnePoint(SysFanRpmTable, Engine.MinScanSysFanRpm);
  WriteBoardString("FanCpuCtrlCntRPMTable", FormatRpmTable(CpuFanRpmTable));
  WriteBoardString("FanCorvaneCntRPMTable", FormatRpmTable(SysFanRpmTable));
}

}  // namespace corvane
