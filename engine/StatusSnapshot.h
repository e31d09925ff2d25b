#pragma once
// One sample as the program publishes it for other programs: the numbers as the
// program holds them before formatting, and the texts the window shows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChannelLabels.h"

namespace corvane {

// A worker thread's cycles so far, and whether it is held paused on purpose
// (a calibration, a protection), so that a watcher can tell a stuck thread.
struct ThreadProgress {
  std::uint64_t progress = 0;
  bool paused = false;
};

struct StatusSnapshot {
  std::string time;  // ISO 8601, local time with offset
  std::string boardModel;
  int modeCode = 0;
  bool autoMode = false;
  bool fanControl = false;
  double cpuTempC = 0.0;
  std::string cpuTempSource = "monitor";  // "sensor" (SMBus sensor), "kernel" (its processor sensor) or "monitor"
  // The kernel's hwmon device the fans are read and driven through
  // ("nct6799@nct6775.656"); empty on a board reached at its ports.
  std::string kernelMonitor;
  bool kernelMonitorGone = false;  // its driver went: the chip drives its fans on its own
  // The kernel's labels of the CPU temperature's and the fans' channels, where
  // their drivers give them.
  ChannelLabels channelLabels;
  int cpuFanRpm = 0;
  int sysFanRpm = 0;
  std::optional<int> cpuFanDuty;  // only read in Auto Mode
  std::optional<int> sysFanDuty;
  std::optional<int> maxDuty;  // none without a hardware monitor
  double cpuClockMhz = 0.0;
  double nominalFsbMhz = 0.0;
  std::string overclockFsbText;
  int cpuUsagePercent = 0;
  double throttlePercent = 0.0;
  bool fansFullActive = false;
  bool deadlineActive = false;
  // PanelCpuFanRpm, PanelSysFanRpm, PanelCpuTemp, PanelCpuClk, PanelCPUSpeed,
  // PanelOvervoltage, PanelModel -> caption
  std::map<std::string, std::string> panels;
  // What the latest calibration found against the tables stored before, two
  // lines a fan; empty before any such calibration.
  std::vector<std::string> calibrationDrift;
  // Why the window shows no readings (the board not reached, no monitor known),
  // one or two lines; empty while the board is read.
  std::string notice;
  // Worker thread name -> its progress; the threads the program runs.
  std::map<std::string, ThreadProgress> threads;
};

}  // namespace corvane
