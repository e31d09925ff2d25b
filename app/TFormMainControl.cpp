// The main window's fan control and the entries into the engine's units: what
// the sliders, the Auto Mode box, the mode buttons and the calibration button
// do, what the automatic control, the balance check and the calibration ask of
// the window, and what the units show in it.

#include <QApplication>

#include <algorithm>

#include "app/Settings.h"
#include "app/TFormMain.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/ScanProgressThread.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormProgress.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

constexpr int kSliderFull = 100;

}  // namespace

// --- what the engine's threads reach ---

int TFormMain::MaxDuty() const { return devices_.MaxDuty(); }

int TFormMain::CpuUsagePercent() const {
  return threads_.MonitorThread ? threads_.MonitorThread->CpuUsagePercent.load() : 0;
}

void TFormMain::WriteBoardString(std::string_view key, const std::string& value) {
  WriteIniString(boardModelCode_, key, value);
}

int TFormMain::DutyForFanRpm(Fan fan, int rpm) { return fanTables_.DutyForFanRpm(fan, rpm); }

// --- manual and automatic fan control ---

void TFormMain::TrackBarCpuFanChange(int position) { OnTrackBarChange(Fan::kCpu, position); }

void TFormMain::TrackBarSysFanChange(int position) { OnTrackBarChange(Fan::kSystem, position); }

// By hand the slider sets the duty, never below the fan's minimum; in Auto Mode
// the slider only follows what the automatic control writes.
void TFormMain::OnTrackBarChange(Fan fan, int position) {
  const bool cpu = fan == Fan::kCpu;
  if (!engine_.AutoModeActive && !exiting_) {
    const int maxDuty = MaxDuty();
    const int minimum = cpu ? engine_.MinCpuFanCtrl : engine_.MinSysFanCtrl;
    int duty = position * maxDuty / kSliderFull;
    if (duty < minimum) duty = std::min(minimum, maxDuty);
    WriteFanDuty(cpu ? channels_.CPUFanCtrl : channels_.SYSFanCtrl, duty);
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
  if (devices_.HwMonitor) devices_.HwMonitor->EnableFanControl();
  engine_.AutoModeActive = automatic;
  if (!automatic) {
    f.TrackBarCpuFan->setEnabled(true);
    f.TrackBarSysFan->setEnabled(true);
  }
  RefreshFanSliders();
}

void TFormMain::RecoverStalledFan(Fan fan) {
  if (exiting_ || CalibrationRunning()) return;
  stalledFans_.Recover(fan);
}

// --- operating modes ---

void TFormMain::ToolButton1Click() { modes_.ApplyNormal(); }

void TFormMain::ToolButton2Click() { modes_.ApplyQuiet(); }

void TFormMain::ToolButton3Click() { modes_.ApplyFuzzy(); }

// The tray's mode items press the buttons; while the window is disabled (a
// calibration runs) the buttons cannot be pressed, and neither can the items.
void TFormMain::OnTrayModeRequested(int button) {
  if (form_->isEnabled() && !controlledElsewhere_) modes_.ClickModeButton(button);
}

void TFormMain::ApplyFuzzyLevel(bool high) { modes_.ApplyFuzzyLevel(high); }

void TFormMain::ReapplyCurrentMode() { modes_.ReapplyCurrentMode(); }

void TFormMain::PressDefaultMode() { modes_.PressDefaultMode(); }

// --- over-temperature protection ---

void TFormMain::ShowFansFull() { protection_.ShowFansFull(); }

void TFormMain::EnterDeadlineProtection() { protection_.EnterDeadlineProtection(); }

void TFormMain::ProtectionEnded() { protection_.Ended(); }

// --- calibration ---

// Once the progress window has closed a calibration still stores its tables
// and applies the mode; a click meanwhile must not pause the threads it is
// about to release.
void TFormMain::ButtonCalibrateClick() {
  if (CalibrationRunning()) return;
  ReadFanMinimums(*this, engine_);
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

void TFormMain::ReleaseOrPause(bool release) { corvane::ReleaseOrPause(threads_, release); }

void TFormMain::StopCalibration() {
  if (!calibration_) return;
  calibration_->Terminate();
  calibration_->WaitFor();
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

// A report of what the calibration found stays up until the user closes it.
void TFormMain::CloseProgress() {
  HandOff::Run([this] {
    if (progress_ && progress_->ReportShown())
      progress_->OfferClose();
    else
      progress_.reset();
    form_->setEnabled(true);
    QApplication::restoreOverrideCursor();
  });
}

// Before the tables are stored: the progress window still shows, and the
// stored tables are still the old ones.
void TFormMain::ReportCalibration(const CalibrationResult& result) {
  std::vector<std::string> lines = fanTables_.CompareWithStored(result);
  HandOff::Run([this, &lines] {
    if (progress_) {
      QStringList shown;
      for (const std::string& line : lines) shown << QString::fromStdString(line);
      progress_->AddReportLines(shown);
    }
    calibrationDrift_ = std::move(lines);
  });
}

void TFormMain::StoreCalibration(const CalibrationResult& result) { fanTables_.Store(result); }

void TFormMain::SaveRpmTables() { fanTables_.Save(); }

// --- what the engine's units show ---

// Loading the cursor theme for a window nobody sees only delays the start.
bool TFormMain::ShowWaitCursor() {
  if (!form_->isVisible()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return true;
}

void TFormMain::RestoreCursor() { QApplication::restoreOverrideCursor(); }

void TFormMain::ShowAppliedMode(int button) {
  form_->ShowAppliedMode(button);
  tray_->ShowAppliedMode(button);
}

void TFormMain::ShowUsageBar(bool shown) { form_->ProgressBarCPUUsage->setVisible(shown); }

void TFormMain::SetAutoModeBox(bool checked) {
  QCheckBox* box = form_->CheckBoxEnableAuto;
  box->setVisible(checked);
  box->setChecked(checked);
}

void TFormMain::ShowOvervoltage(const char* text) { form_->PanelOvervoltage->setText(QString::fromLatin1(text)); }

void TFormMain::SetFanSliderMinimum(Fan fan, int percent) {
  (fan == Fan::kCpu ? form_->TrackBarCpuFan : form_->TrackBarSysFan)->setMinimum(percent);
}

void TFormMain::SetFanSlidersFull() {
  form_->TrackBarCpuFan->setValue(kSliderFull);
  form_->TrackBarSysFan->setValue(kSliderFull);
}

void TFormMain::ShowTooHighCpuTemp() { tooHighCpuTemp_->ShowWarning(); }

}  // namespace corvane
