#pragma once
// What the board's section says at start, read once: whether this program
// steers the fans, their lowest duties and scan speeds, both protections'
// limits, and the corrections to the readings.

#include <string>

#include "engine/BoardStore.h"
#include "engine/CpuTemperatureSource.h"
#include "engine/EngineState.h"

namespace corvane {

struct StartSettings {
  bool fanControl = false;  // "AppControlFan", unless another program holds the fans
  int deadlineTemp = 0;     // the deadline protection's limit in degrees Celsius
  TemperatureCorrection cpuTemp;
  int sysFanOffset = 0, cpuFanOffset = 0;  // added to the speeds shown
  // A temperature offset that is no number: its key and what it reads (the
  // offsets after it are not read then). Empty while every offset is good.
  std::string badKey, badValue;
};

// `steer`: no other program holds the fans. The fans' lowest duties, their
// scan speeds and the full-fan limit go into `state`, and only when the
// program controls the fans.
StartSettings ReadStartSettings(const BoardStore& store, bool steer, EngineState& state);
// The fans' lowest duties, as a calibration starts from them.
void ReadFanMinimums(const BoardStore& store, EngineState& state);

}  // namespace corvane
