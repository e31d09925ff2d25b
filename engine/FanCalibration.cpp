/*
 * Holds the two fans' speed tables and turns them into duties. Load and Store both fill the tables
 * and the step scale, then run DeriveMinDuties, which passes the minimum duties on to the shared
 * state, the sampling thread, the sliders and the settings. DutyForFanRpm and CorrectFanRpm look
 * up the same tables afterwards.
 */
#include "engine/FanCalibration.h"

#include <string>

#include "engine/CalibrationDrift.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"

namespace corvane {

bool FanCalibration::Load() {
  const std::string cpuText = settings_.ReadBoardString("FanCpuCtrlCntRPMTable");
  if (cpuText.empty()) return false;
  const std::string sysText = settings_.ReadBoardString("FanCorvaneCntRPMTable");
  if (sysText.empty()) return false;
  // Members change only once both texts are known to be present, so a board with one table missing
  // keeps what it had.
  cpuFanRpmTable_ = ParseRpmTable(cpuText);
  sysFanRpmTable_ = ParseRpmTable(sysText);
  // The scale isn't stored with the tables, so it is worked out again here, before DeriveMinDuties
  // needs it.
  dutyStepScale_ = DutyStepScale(devices_.MaxDuty());
  cpuFanRpmCeiling_ = RpmCeiling(cpuFanRpmTable_);
  sysFanRpmCeiling_ = RpmCeiling(sysFanRpmTable_);
  DeriveMinDuties();
  return true;
}

void FanCalibration::Store(const CalibrationResult& result) {
  dutyStepScale_ = result.dutyStepScale;
  cpuFanRpmCeiling_ = result.cpuFanRpmCeiling;
  sysFanRpmCeiling_ = result.sysFanRpmCeiling;
  cpuFanRpmTable_ = result.cpuFanRpmTable;
  sysFanRpmTable_ = result.sysFanRpmTable;
  // Save fills in the member tables before writing them, so the duties must be derived after it to
  // match what was stored.
  Save();
  DeriveMinDuties();
}

std::vector<std::string> FanCalibration::CompareWithStored(const CalibrationResult& result) {
  struct FanTables {
    const char* name;
    const char* key;
    const RpmTable& measured;
  };
  std::vector<std::string> lines;
  std::string worn;  // one alert for both fans
  for (const FanTables& fan : {FanTables{"CPU fan", "FanCpuCtrlCntRPMTable", result.cpuFanRpmTable},
                               FanTables{"System fan", "FanCorvaneCntRPMTable", result.sysFanRpmTable}}) {
    // Save overwrites this key: after Store the new table would be compared with itself.
    const std::string stored = settings_.ReadBoardString(fan.key);
    if (stored.empty()) continue;  // never calibrated: nothing to compare with
    const FanDrift drift = CompareFanTables(fan.name, ParseRpmTable(stored), fan.measured, dutySteps_,
                                            result.dutyStepScale, devices_.MaxDuty());
    lines.insert(lines.end(), drift.lines.begin(), drift.lines.end());
    // The alert takes only the fan's first line, so a worn fan must come with at least one.
    if (drift.worn) worn += (worn.empty() ? "" : "\n") + drift.lines.front() + ": " + kWornFanText;
  }
  if (!worn.empty()) alerts_.Raise(AlertKind::kFanWear, worn);
  return lines;
}

void FanCalibration::Save() {
  ExtrapolateOnePoint(cpuFanRpmTable_, state_.MinScanCpuFanRpm);
  ExtrapolateOnePoint(sysFanRpmTable_, state_.MinScanSysFanRpm);
  settings_.WriteBoardString("FanCpuCtrlCntRPMTable", FormatRpmTable(cpuFanRpmTable_));
  settings_.WriteBoardString("FanCorvaneCntRPMTable", FormatRpmTable(sysFanRpmTable_));
}

void FanCalibration::DeriveMinDuties() {
  const int maxDuty = devices_.MaxDuty();
  const FanLimits cpu =
      DeriveFanLimits(cpuFanRpmTable_, dutySteps_, dutyStepScale_, maxDuty, cpuFanStartDuty_, state_.MinCpuFanCtrl);
  cpuFanStartDuty_ = cpu.startDuty;
  state_.MinCpuFanCtrl = cpu.minDuty;
  const FanLimits sys =
      DeriveFanLimits(sysFanRpmTable_, dutySteps_, dutyStepScale_, maxDuty, sysFanStartDuty_, state_.MinSysFanCtrl);
  sysFanStartDuty_ = sys.startDuty;
  state_.MinSysFanCtrl = sys.minDuty;
  // The system fan's figure goes first here, the reverse of the order above.
  if (threads_.MonitorThread) threads_.MonitorThread->SetFanCtrlLowValues(sys.minPercent, 0, cpu.minPercent, 0);
  // The lambda borrows the locals cpu and sys, so it relies on Run returning only after it has
  // run.
  HandOff::Run([&] {
    window_.SetFanSliderMinimum(Fan::kCpu, cpu.sliderMinimum);
    window_.SetFanSliderMinimum(Fan::kSystem, sys.sliderMinimum);
  });
  settings_.WriteBoardString("Qui_CpuFanctrlValue", std::to_string(state_.MinCpuFanCtrl));
  settings_.WriteBoardString("Qui_SysFanctrlValue", std::to_string(state_.MinSysFanCtrl));
}

int FanCalibration::DutyForFanRpm(Fan fan, int rpm) const {
  const bool cpu = fan == Fan::kCpu;
  return DutyForRpm(cpu ? cpuFanRpmTable_ : sysFanRpmTable_, dutySteps_, dutyStepScale_, devices_.MaxDuty(),
                    cpu ? state_.MinCpuFanCtrl : state_.MinSysFanCtrl, rpm);
}

int FanCalibration::CorrectFanRpm(Fan fan, int rpm, int duty) const {
  const bool cpu = fan == Fan::kCpu;
  // With a start duty of 60, duty 60 keeps the measured speed and 59 goes to the table. Until
  // tables are taken the start duty is 0, so a duty of 0 or more keeps the measured speed.
  if (duty >= (cpu ? cpuFanStartDuty_ : sysFanStartDuty_)) return rpm;
  return RpmForDuty(cpu ? cpuFanRpmTable_ : sysFanRpmTable_, dutySteps_, dutyStepScale_, devices_.MaxDuty(), duty)
      .value_or(rpm);
}

}  // namespace corvane
