#pragma once
// The engine state that the operating modes set and the worker threads read.
// Each field is one value written by one thread at a time and read by the
// others without a lock.

#include <atomic>

namespace corvane {

struct EngineState {
  // Mode applied last: 0 Normal, 1 Quiet, 3 Fuzzy low, 4 Fuzzy high (2 unused).
  std::atomic<int> ModeCode{0};
  // Set point of the automatic fan control and reference of the balance check.
  std::atomic<double> StandardTemp{0.0};
  // Speeds the automatic control aims at under heavy load.
  std::atomic<int> BalCpuFanRpm{0};
  std::atomic<int> BalSysFanRpm{0};
  // The Auto Mode box is in effect: the automatic control writes the duties.
  std::atomic<bool> AutoModeActive{false};
  // Lowest duty written to each fan.
  std::atomic<int> MinCpuFanCtrl{0};
  std::atomic<int> MinSysFanCtrl{0};
  // A calibration point whose speed is below these marks the fan stopped. Read
  // from the settings with the full-fan limit only when the program controls
  // the fans; 0 otherwise.
  std::atomic<int> MinScanCpuFanRpm{0};
  std::atomic<int> MinScanSysFanRpm{0};
  // The full-fan protection's limit in degrees Celsius.
  std::atomic<int> MaxCpuTemp{0};
};

}  // namespace corvane
