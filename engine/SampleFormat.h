#pragma once
// How one sample reads in the window: the texts of the panels, the fan sliders'
// positions, and the two bars with their hints.

#include <optional>
#include <string>

namespace corvane {

// Up to 15 significant digits without trailing zeros, in the user's decimal notation.
std::string FormatGeneral(double value);
// One decimal, halves rounded away from zero.
std::string FormatOneDecimal(double value);

struct SampleInputs {
  double nominalFsb = 0.0;
  std::string overclockFsbText;
  double cpuClockMhz = 0.0;
  double cpuTemperature = 0.0;
  int cpuUsagePercent = 0;
  bool autoModeActive = false;
  bool fanControlEnabled = false;
  int maxDuty = 0;
  int sysFanDuty = 0, cpuFanDuty = 0;
  int sysFanRpm = 0, cpuFanRpm = 0;
  int sysFanOffset = 0, cpuFanOffset = 0;
  bool hasSysFanCtrl = false;
  int sysFanRpmCeiling = 0, cpuFanRpmCeiling = 0;
  int sysFanMinPercent = 0, cpuFanMinPercent = 0;
  double throttlePercent = 0.0;
};

struct ShownSample {
  std::string panelCpuClk, panelCpuSpeed, panelCpuTemp, panelSysFanRpm, panelCpuFanRpm;
  // Slider positions, only while Auto Mode and fan control are both on.
  std::optional<int> sysFanPercent, cpuFanPercent;
  int throttlePosition = 0;
  std::string throttleHint;
  int usagePosition = 0;
  std::string usageHint;
};

ShownSample FormatSample(const SampleInputs& in);

}  // namespace corvane
