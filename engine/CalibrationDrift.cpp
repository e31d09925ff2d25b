#include "engine/CalibrationDrift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace corvane {
namespace {

// The highest speed the table holds (extrapolated entries count by magnitude).
int TopSpeed(const RpmTable& table) {
  std::int64_t top = 0;
  for (const int entry : table) top = std::max<std::int64_t>(top, std::llabs(entry));
  return static_cast<int>(std::min<std::int64_t>(top, std::numeric_limits<int>::max()));
}

// The duty of the lowest point measured turning; none when no point turned.
std::optional<int> LowestTurningDuty(const RpmTable& table, const DutyStepTable& steps, int scale) {
  for (int point = 0; point < kCalibrationPoints; ++point) {
    if (table[static_cast<std::size_t>(point)] > 0) return PointDuty(steps, scale, point);
  }
  return std::nullopt;
}

std::string DutyText(std::optional<int> duty) { return duty ? std::to_string(*duty) : "none"; }

// " (-10 %)": the change in whole percent, halves away from zero.
std::string PercentText(int before, int after) {
  if (before == 0) return {};
  const long percent = std::lround(100.0 * (static_cast<double>(after) - before) / before);
  return " (" + std::string(percent > 0 ? "+" : "") + std::to_string(percent) + " %)";
}

}  // namespace

FanDrift CompareFanTables(std::string_view fanName, const RpmTable& before, const RpmTable& after,
                          const DutyStepTable& steps, int scale, int maxDuty) {
  FanDrift drift;
  const int topBefore = TopSpeed(before);
  const int topAfter = TopSpeed(after);
  if (topBefore == 0 && topAfter == 0) return drift;
  const std::string name(fanName);
  drift.lines.push_back(name + ": " + std::to_string(topBefore) + " -> " + std::to_string(topAfter) +
                        " RPM at full duty" + PercentText(topBefore, topAfter));
  drift.lines.push_back(name + ": lowest turning duty " + DutyText(LowestTurningDuty(before, steps, scale)) +
                        " -> " + DutyText(LowestTurningDuty(after, steps, scale)) + " of " +
                        std::to_string(maxDuty));
  // More than 15 % below, in whole numbers: no rounding decides it.
  // Wide: a hand-edited table may hold any int.
  const std::int64_t drop = static_cast<std::int64_t>(topBefore) - topAfter;
  drift.worn = topBefore > 0 && drop * 100 > static_cast<std::int64_t>(kWornDropPercent) * topBefore;
  return drift;
}

}  // namespace corvane
