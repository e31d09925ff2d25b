#pragma once
// How a fan changed between two calibrations: its speed at full duty and the
// lowest duty at which it still turned. A fan whose top speed dropped by more
// than 15 % is wearing out or clogged with dust.

#include <string>
#include <string_view>
#include <vector>

#include "engine/FanSpeedTables.h"

namespace corvane {

struct FanDrift {
  std::vector<std::string> lines;  // empty when neither table shows the fan turning
  bool worn = false;               // the top speed dropped by more than kWornDropPercent
};

inline constexpr int kWornDropPercent = 15;
inline constexpr const char* kWornFanText = "fan may be wearing out or clogged";

// `fanName` starts each line ("CPU fan"); `before` is the table stored until now,
// `after` the one just measured, both read with the same duty steps.
FanDrift CompareFanTables(std::string_view fanName, const RpmTable& before, const RpmTable& after,
                          const DutyStepTable& steps, int scale, int maxDuty);

}  // namespace corvane
