#pragma once
// The fans' speed tables as the program holds them: loaded from the settings or
// taken from a calibration, stored, and turned into each fan's start and minimum
// duties and the lookups the automatic control and the sampling use.

#include <string>
#include <vector>

#include "engine/Alerts.h"
#include "engine/BoardDevices.h"
#include "engine/BoardStore.h"
#include "engine/EngineState.h"
#include "engine/EngineThreads.h"
#include "engine/EngineWindow.h"
#include "engine/FanSpeedTables.h"
#include "engine/SamplingHost.h"

namespace corvane {

// What one calibration measured.
struct CalibrationResult {
  int dutyStepScale = 0;
  int cpuFanRpmCeiling = 0;
  int sysFanRpmCeiling = 0;
  RpmTable cpuFanRpmTable{};
  RpmTable sysFanRpmTable{};
};

class FanCalibration {
 public:
  FanCalibration(BoardDevices& devices, EngineState& state, EngineThreads& threads, BoardStore& settings,
                 EngineWindow& window, AlertSink& alerts)
      : devices_(devices), state_(state), threads_(threads), settings_(settings), window_(window),
        alerts_(alerts) {}

  // The stored tables with the minimum duties they give; false, changing
  // nothing, when either fan has none stored.
  bool Load();
  // Takes a calibration's tables: stores them and derives the minimum duties.
  void Store(const CalibrationResult& result);
  // Each fan's change against the tables stored before (none stored: nothing),
  // two lines a fan; a fan whose top speed dropped too far raises an alert.
  // Call before Store.
  std::vector<std::string> CompareWithStored(const CalibrationResult& result);
  void Save();
  void DeriveMinDuties();

  // The duty at which the fan reaches `rpm`, from its table and its minimum duty.
  int DutyForFanRpm(Fan fan, int rpm) const;
  // Below its start duty a fan turns too slowly for a steady tachometer
  // reading: its table's speed when it has one, the measured one otherwise.
  int CorrectFanRpm(Fan fan, int rpm, int duty) const;

  const DutyStepTable& DutySteps() const { return dutySteps_; }
  int CpuFanRpmCeiling() const { return cpuFanRpmCeiling_; }
  int SysFanRpmCeiling() const { return sysFanRpmCeiling_; }
  int CpuFanStartDuty() const { return cpuFanStartDuty_; }

 private:
  BoardDevices& devices_;
  EngineState& state_;
  EngineThreads& threads_;
  BoardStore& settings_;
  EngineWindow& window_;
  AlertSink& alerts_;
  const DutyStepTable dutySteps_ = MakeDutyStepTable();
  int dutyStepScale_ = 0;
  int sysFanRpmCeiling_ = 0, cpuFanRpmCeiling_ = 0;
  RpmTable cpuFanRpmTable_{}, sysFanRpmTable_{};
  int cpuFanStartDuty_ = 0, sysFanStartDuty_ = 0;
};

}  // namespace corvane
