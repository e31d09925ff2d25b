#pragma once
// The sampling thread: every cycle it measures the CPU clock, the CPU
// temperature, both fans, the duties (in Auto Mode), the throttling and the CPU load,
// switches the Fuzzy level by load, hands the sample to the window, and sleeps
// a second.

#include <atomic>
#include <memory>

#include "engine/ControlKeeper.h"
#include "engine/CpuLoadMeter.h"
#include "engine/SamplingHost.h"
#include "engine/WorkerThread.h"

namespace corvane {

class HwMonitorThread final : public WorkerThread {
 public:
  HwMonitorThread(SamplingHost& host, CpuTimesSource& cpuTimes);
  ~HwMonitorThread() override;

  // The four low values derived from the fan tables: system fan percent,
  // system fan duty, CPU fan percent, CPU fan duty.
  void SetFanCtrlLowValues(int sysPercent, int sysDuty, int cpuPercent, int cpuDuty);

  // The latest sample. Written by this thread only (FuzzyHigh is also cleared
  // by the modes), read by others at any time.
  std::atomic<double> CpuTemperature{0.0};
  std::atomic<double> ThrottlePercent{0.0};
  std::atomic<int> CpuFanStallCount{0}, SysFanStallCount{0};
  std::atomic<int> SysFanMinPercent{0}, SysFanMinDuty{0}, CpuFanMinPercent{0}, CpuFanMinDuty{0};
  std::atomic<int> CpuUsagePercent{0};
  std::atomic<int> SysFanRpm{0}, CpuFanRpm{0};
  std::atomic<int> SysFanDuty{0}, CpuFanDuty{0};
  std::atomic<double> CpuClockMhz{0.0};
  std::atomic<bool> FuzzyHigh{false};

  // Load at or above which the Fuzzy mode goes to its high level, and below
  // which it comes back.
  static constexpr int kFuzzyHighLoad = 80;
  static constexpr int kFuzzyLowLoad = 70;
  static constexpr std::int64_t kSleepMs = 1000;
  // Consecutive zero readings in Auto Mode after which a fan is restarted.
  static constexpr int kStallReadings = 20;

 protected:
  void Execute() override;

 private:
  void Cycle();
  int MeasureFan(Fan fan, int dutyChannel, int speedChannel);
  // A pause point between the sample's fan readings.
  void PauseBetweenReadings(std::unique_ptr<ReadAhead>& ahead);
  void DetectStalledFan(Fan fan, int rpm);
  void SwitchFuzzyLevel();

  SamplingHost& host_;
  CpuTimesSource& cpuTimes_;
  CpuLoadMeter loadMeter_;
  ControlKeeper control_;
};

}  // namespace corvane
