#pragma once
// What the automatic fan control, the balance check and the calibration reach on
// the main window: the board-channel operations, the shared engine state, the
// board's settings, and the window steps they hand to the user-interface thread.

#include <string>
#include <string_view>

#include "engine/EngineState.h"
#include "engine/FanCalibration.h"
#include "engine/SamplingHost.h"

namespace corvane {

class EngineHost : public SamplingHost {
 public:
  // Board-channel operations (any thread). A channel of 0 does nothing.
  virtual void WriteFanDuty(int channel, int duty) = 0;
  // The output was last seen holding `duty` (written or read back since):
  // writing it again would change nothing.
  virtual bool FanDutyHeld(int channel, int duty) const = 0;
  // Highest duty of the monitor's fan outputs (0 without a monitor).
  virtual int MaxDuty() const = 0;
  virtual EngineState& State() = 0;
  // The sampling thread's latest CPU load in percent.
  virtual int CpuUsagePercent() const = 0;
  // The board's section of the settings file.
  virtual int ReadBoardInt(std::string_view key, int defaultValue) const = 0;
  virtual void WriteBoardString(std::string_view key, const std::string& value) = 0;

  // Automatic fan control: the duty at which the fan reaches `rpm`, from its table
  // and its minimum duty.
  virtual int DutyForFanRpm(Fan fan, int rpm) = 0;
  // Runs the click action of the mode last applied again (user-interface thread,
  // the caller waits).
  virtual void ReapplyCurrentMode() = 0;
  // Full-fan protection entry: both fan sliders to 100 (user-interface thread).
  virtual void ShowFansFull() = 0;
  // Deadline protection entry: nominal FSB, voltages restored, the Quiet
  // throttling, the warning window shown (the caller waits until it is).
  virtual void EnterDeadlineProtection() = 0;
  // A protection ended (the mode was applied again): the user is told.
  virtual void ProtectionEnded() = 0;

  // Calibration window steps (user-interface thread, the caller waits).
  virtual void ShowProgress() = 0;
  virtual void UpdateProgress(int percent) = 0;
  virtual void CloseProgress() = 0;
  // The measured tables against the ones stored before, shown in the progress
  // window (still open) and the status file; a worn fan raises an alert.
  virtual void ReportCalibration(const CalibrationResult& result) = 0;
  // Takes the measured tables: stores them and derives the minimum duties.
  virtual void StoreCalibration(const CalibrationResult& result) = 0;
  // Lets the automatic control, the balance check and the sampling go on.
  virtual void ReleaseThreads() = 0;
  // Applies the mode stored in "Default" (user-interface thread, the caller waits).
  virtual void PressDefaultMode() = 0;
};

}  // namespace corvane
