#pragma once
// The fans' speed tables: each fan's measured speed at 38 fixed duty values (the
// calibration points), their settings text, and the lookups between speed and duty.
// Pure values and functions; the main window owns the tables and the duties.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr int kCalibrationPoints = 38;

// Duty steps between neighbouring calibration points (they add up to 128).
using DutyStepTable = std::array<int, kCalibrationPoints>;

// Speed in RPM at each calibration point. 0: the fan did not turn or gave no usable
// reading. Negative: an extrapolated estimate whose magnitude is the speed. Every
// lookup uses the magnitude.
using RpmTable = std::array<int, kCalibrationPoints>;

// 13 steps of 1, 10 of 3, 10 of 5 and 5 of 7.
DutyStepTable MakeDutyStepTable();

// (maxDuty + 1) / 128: 1 for a 7-bit PWM (MaxDuty 127), 2 for an 8-bit one (255).
int DutyStepScale(int maxDuty);

// Duty of calibration point `point`: scale x (steps 0..point) - 1. Points below 0
// answer -1 and points above the last one answer the last point's duty.
int PointDuty(const DutyStepTable& steps, int scale, int point);

// One number field of a settings text: leading blanks, an optional sign and the
// leading digits (no digits: 0; beyond the int range: saturated).
int ParseLeadingInt(std::string_view field);

// The settings text: fields split at ';' with empty fields skipped; each field reads
// as leading blanks, an optional sign and the leading digits (no digits: 0; beyond
// the int range: saturated). At most 38 fields are taken; missing points stay 0.
RpmTable ParseRpmTable(std::string_view text);
// The 38 entries as decimal integers joined by ';'.
std::string FormatRpmTable(const RpmTable& table);

// Speed at full duty plus 800: a reading at or above it is implausible.
int RpmCeiling(const RpmTable& table);

// Before saving a calibrated table: below the lowest turning point (the highest zero
// point under 36), store the straight-line estimate 2 x |T[n+1]| - |T[n+2]| as a
// negative entry when it exceeds `threshold`. Changes at most one point.
void ExtrapolateOnePoint(RpmTable& table, int threshold);

// What the tables tell about one fan's lowest duties.
struct FanLimits {
  int startDuty = 0;      // just above the first point measured turning
  int minDuty = 0;        // lowest duty written; also the fan's Quiet preset value
  int minPercent = 0;     // lowest turning duty in percent of MaxDuty + 1 (0: none)
  int sliderMinimum = 0;  // the fan slider's minimum position, minDuty in percent of MaxDuty
};

// Derives a fan's limits from its table, starting from its current start and minimum
// duties. The minimum only ever rises; the start duty is kept when no point turned.
FanLimits DeriveFanLimits(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty,
                          int currentStartDuty, int currentMinDuty);

// Speed of the fan at `duty`, interpolated between calibration points; none above maxDuty.
std::optional<int> RpmForDuty(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty,
                              int duty);

// Duty at which the fan reaches `targetRpm`, interpolated between calibration points and
// held between minDuty and maxDuty; minDuty for a target of 0 or less, maxDuty when no
// point reaches the target.
int DutyForRpm(const RpmTable& table, const DutyStepTable& steps, int scale, int maxDuty, int minDuty,
               int targetRpm);

}  // namespace corvane
