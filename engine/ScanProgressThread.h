#pragma once
// The fan calibration: drives both fans from full duty down through the 38
// calibration points, measures each fan's speed at every point, and hands the two
// speed tables to the main window, which stores them and derives the minimum
// duties. One run per thread; the progress window is shown meanwhile. A fan
// without a tachometer (speed channel 0) keeps a table of zeros and has no say
// in the other fan's points.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/ControlKeeper.h"
#include "engine/EngineHost.h"
#include "engine/FanSpeedTables.h"
#include "engine/WorkerThread.h"

namespace corvane {

// The three readings of one calibration point are trusted when every two of them
// differ by less than 1000 RPM and each lies above 2000 RPM and below the fan's
// ceiling. The point's entry is then the larger of the first two readings.
std::optional<int> AcceptPointReadings(int r1, int r2, int r3, int ceiling);

class ScanProgressThread final : public WorkerThread {
 public:
  explicit ScanProgressThread(EngineHost& host);
  ~ScanProgressThread() override;

  // The whole calibration. False when it did not store tables: the board has no
  // fan outputs (MaxDuty 0), or the thread was told to terminate before the end.
  bool Run();

  // Duty of the calibration point being measured.
  std::atomic<int> ScanDuty{0};
  // The fan's speed fell below its lowest scan speed: its duty is no longer lowered.
  std::atomic<bool> CpuFanStopped{false};
  std::atomic<bool> SysFanStopped{false};

 protected:
  void Execute() override;

 private:
  // Settings the calibration works with, taken when it starts.
  struct Limits {
    int minCpuDuty = 0;
    int minSysDuty = 0;
    int minCpuRpm = 0;
    int minSysRpm = 0;
  };
  // One point's two table entries.
  struct PointEntries {
    int cpu = 0;
    int sys = 0;
  };
  using Readings = std::array<int, 3>;

  void Measure(CalibrationResult& result);
  int MeasureCeiling(int speedChannel);
  void WritePointDuties();
  PointEntries MeasurePoint(const CalibrationResult& result);
  PointEntries MeasureEachFanOnItsOwn(const CalibrationResult& result);
  PointEntries MeasureBothFansTogether(const CalibrationResult& result);
  void CheckPoint(PointEntries& entries);
  bool SharedControlStopped(const PointEntries& entries) const;
  bool CpuFanScanned() const;
  bool HasSysFanControl() const;
  Readings ReadThreeTimes(int speedChannel);
  int ReadSpeed(int speedChannel);
  void WriteBothDuties(int duty);
  void Wait(std::int64_t ms);
  void Finish(const CalibrationResult& result);
  void ShowProgressPercent();

  EngineHost& host_;
  const DutyStepTable steps_;
  BoardChannels channels_;
  Limits limits_;
  ControlKeeper control_;
};

}  // namespace corvane
