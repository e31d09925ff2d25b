#pragma once
// The rules the operating modes share: which FSB a mode applies for the board's
// nominal bus, which Vcore step a clock-dependent range picks, the numbers in
// the presets, and what the overvoltage indicator shows.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hw/channel/SettingsNumbers.h"  // ParseReal: the set points, percentages and FSB texts

namespace corvane {

// The nominal FSB classes each mode has keys for (Quiet has no 166).
inline constexpr int kAllFsbClasses[] = {100, 133, 166, 200};
inline constexpr int kQuietFsbClasses[] = {100, 133, 200};

// Overvoltage steps run from 0 to 3.
inline constexpr int kMaxVoltageStep = 3;

// The nominal FSB truncated toward zero: 133.3 is class 133, 99.9 is class 99.
int FsbClass(double nominalFsb);

// The key naming the mode's FSB (or throttling) for this nominal FSB: `prefix`
// followed by the class, or nothing when the class is not one of `classes`.
std::optional<std::string> ClassKey(std::string_view prefix, std::span<const int> classes, double nominalFsb);

// A Vcore step that depends on the CPU clock: s1 below t1 MHz, s2 from t1 to t2,
// s3 above t2.
struct VcoreRange {
  int s1 = 0, t1 = 0, s2 = 0, t2 = 0, s3 = 0;
};
// "s1,t1,s2,t2,s3": split at commas (a run of commas counts as one), each field
// read like a table field. Nothing when the text has fewer than five fields.
std::optional<VcoreRange> ParseVcoreRange(std::string_view text);
int VcoreStepForClock(const VcoreRange& range, double cpuClockMhz);
// A step the hardware has. Any other number in the settings is no step: a typo
// must not give the highest overvoltage.
bool IsVoltageStep(int step);

// The overvoltage indicator: Normal never shows an overvoltage; Quiet and Fuzzy
// show one while a Vcore step of theirs is applied.
const char* OvervoltageText(int modeCode, bool vcoreStepApplied);

}  // namespace corvane
