/*
 * Converts a fan's 38 measured speeds to and from settings text, and answers speed for duty, duty
 * for speed and the lowest usable duties. The functions keep no state: the step table and scale
 * fix each point's duty through PointDuty, and the speed table holds the speed there. Lookups
 * between speed and duty take magnitudes, so negative estimates serve like readings, while
 * DeriveFanLimits uses the sign to tell them apart. Speed arithmetic runs in 64 bits and is
 * saturated on return to int.
 */
#include "engine/FanSpeedTables.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvane {
namespace {

constexpr int kLastPoint = kCalibrationPoints - 1;
// Zero entries at the two top points are passed over when looking for the point to estimate.
constexpr int kFirstSkippedZeroPoint = 36;
constexpr std::int64_t kCeilingMargin = 800;
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

struct StepRun {
  int count;
  int step;
};
// The counts must add up to kCalibrationPoints, since MakeDutyStepTable fills the array without a
// bounds check.
constexpr std::array<StepRun, 4> kStepRuns = {{{13, 1}, {10, 3}, {10, 5}, {5, 7}}};

std::int64_t Magnitude(int entry) {
  // Widened first, because negating the lowest int would overflow.
  const auto value = static_cast<std::int64_t>(entry);
  return value < 0 ? -value : value;
}

int Saturate(std::int64_t value) {
  return static_cast<int>(std::clamp(value, -kIntMax, kIntMax));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Integer percent of `value` in `whole`; 0 without a whole to measure against
// (no monitor) or for the duty below the first point.
int Percent(int value, int whole) {
  return whole > 0 && value > 0 ? Saturate(static_cast<std::int64_t>(value) * 100 / whole) : 0;
}

}  // namespace

int ParseLeadingInt(std::string_view field) {
  std::size_t pos = 0;
  while (pos < field.size() && IsBlank(field[pos])) ++pos;
  bool negative = false;
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) negative = field[pos++] == '-';
  std::int64_t value = 0;
  for (; pos < field.size() && IsDigit(field[pos]); ++pos) {
    // Clamping after each digit keeps the next multiplication by ten inside 64 bits, however long
    // the digit run.
    value = std::min(value * 10 + (field[pos] - '0'), kIntMax);
  }
  return static_cast<int>(negative ? -value : value);
}

DutyStepTable MakeDutyStepTable() {
  DutyStepTable steps{};
  std::size_t point = 0;
  for (const StepRun& run : kStepRuns) {
    for (int n = 0; n < run.count; ++n) steps[point++] = run.step;
  }
  return steps;
}

int DutyStepScale(int maxDuty) { return (maxDuty + 1) / 128; }

int PointDuty(const DutyStepTable& steps, int scale, int point) {
  const int last = std::min(point, kLastPoint);
  int sum = 0;
  for (int i = 0; i <= last; ++i) sum += steps[static_cast<std::size_t>(i)];
  return scale * sum - 1;
}

RpmTable ParseRpmTable(std::string_view text) {
  RpmTable table{};
  std::size_t point = 0;
  while (!text.empty() && point < table.size()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    // An empty field takes no point, so "0;;900" puts 900 at point 1; a field of blanks does take
    // one, as 0.
    if (end > 0) table[point++] = ParseLeadingInt(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return table;
}

std::string FormatRpmTable(const RpmTable& table) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) text += ';';
    text += std::to_string(table[i]);
  }
  return text;
}

int RpmCeiling(const RpmTable& table) {
  return Saturate(Magnitude(table[kLastPoint]) + kCeilingMargin);
}

void ExtrapolateOnePoint(RpmTable& table, int threshold) {
  // Starting at point 35 keeps both points above it inside the table.
  for (int n = kFirstSkippedZeroPoint - 1; n >= 0; --n) {
    const auto at = static_cast<std::size_t>(n);
    if (table[at] != 0) continue;
    // Negative while the table rises; only a rising table gives a speed to estimate.
    const std::int64_t e = Magnitude(table[at + 2]) - 2 * Magnitude(table[at + 1]);
    // With 600 and 900 above, e is 900 - 1200 = -300, stored when the threshold is under 300. The
    // search ends at this zero even when nothing is stored.
    if (e < 0 && -e > threshold) table[at] = Saturate(e);
    return;
  }
}

FanLimits DeriveFanLimits(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty,
                          int currentStartDuty, int currentMinDuty) {
  FanLimits limits{currentStartDuty, currentMinDuty, 0, 0};
  const auto turning = std::find_if(table.begin(), table.end(), [](int rpm) { return rpm > 0; });
  if (turning != table.end()) {
    const int duty = PointDuty(steps, scale, static_cast<int>(turning - table.begin()));
    limits.startDuty = duty >= currentMinDuty ? duty + 1 : currentMinDuty;
  }
  // Estimates count here but not for the start duty. At scale 1, an estimate at point 13 and the
  // first reading at point 14 give duties 15 and 18: with a current minimum of 10, startDuty is 19
  // and minDuty 15.
  const auto known = std::find_if(table.begin(), table.end(), [](int rpm) { return rpm != 0; });
  if (known != table.end()) {
    const int duty = PointDuty(steps, scale, static_cast<int>(known - table.begin()));
    limits.minDuty = std::max(currentMinDuty, duty);
    limits.minPercent = Percent(duty, maxDuty + 1);
  }
  limits.sliderMinimum = Percent(limits.minDuty, maxDuty);
  return limits;
}

std::optional<int> RpmForDuty(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty,
                              int duty) {
  if (duty > maxDuty) return std::nullopt;
  for (int i = 0; i < kCalibrationPoints; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (PointDuty(steps, scale, i) < duty) continue;
    const std::int64_t rpm = Magnitude(table[at]);
    // Where the step is 1 nothing is interpolated: the first point at or above the duty answers.
    if (i == 0 || steps[at] == 1) return Saturate(rpm);
    // duty lies above the previous point's duty, so the span s is positive.
    const std::int64_t below = Magnitude(table[at - 1]);
    const std::int64_t span = static_cast<std::int64_t>(steps[at]) * scale;
    // At scale 1, duty 13 lies between points 12 and 13 (duties 12 and 15); speeds 600 and 900
    // give 600 + 300 * 1 / 3 = 700.
    return Saturate(below + (rpm - below) * (duty - PointDuty(steps, scale, i - 1)) / span);
  }
  return std::nullopt;  // beyond the last point: a MaxDuty that does not match the scale
}

int DutyForRpm(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty, int minDuty,
               int targetRpm) {
  if (targetRpm <= 0) return minDuty;
  for (int i = 0; i < kCalibrationPoints; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::int64_t rpm = Magnitude(table[at]);
    if (rpm < targetRpm) continue;
    std::int64_t duty = PointDuty(steps, scale, i);
    if (i > 0 && steps[at] != 1) {
      // The previous point stayed below the target, so the speed span is positive.
      const std::int64_t below = Magnitude(table[at - 1]);
      const std::int64_t span = static_cast<std::int64_t>(steps[at]) * scale;
      // With the same two points, a target of 700 gives 12 + 1 + 100 * 3 / 300 = 14.
      duty = PointDuty(steps, scale, i - 1) + 1 + (targetRpm - below) * span / (rpm - below);
    }
    // maxDuty is applied last, so it wins over a larger minDuty.
    return Saturate(std::min<std::int64_t>(std::max<std::int64_t>(duty, minDuty), maxDuty));
  }
  return maxDuty;
}

}  // namespace corvane
