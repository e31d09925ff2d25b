/*
 * Turns preset texts and the nominal FSB into what a mode applies, keeping no state: a range from
 * ParseVcoreRange goes to VcoreStepForClock, whose result is taken from the text as it stands, so
 * only IsVoltageStep tells whether it is a step from 0 to 3.
 */
#include "engine/OperatingModes.h"

#include <algorithm>

#include "engine/FanSpeedTables.h"

namespace corvane {
namespace {

constexpr int kVcoreRangeFields = 5;
constexpr int kNormalModeCode = 0;

}  // namespace

int FsbClass(double nominalFsb) { return static_cast<int>(nominalFsb); }

std::optional<std::string> ClassKey(std::string_view prefix, std::span<const int> classes, double nominalFsb) {
  const int n = FsbClass(nominalFsb);
  if (std::find(classes.begin(), classes.end(), n) == classes.end()) return std::nullopt;
  return std::string(prefix) + std::to_string(n);
}

std::optional<VcoreRange> ParseVcoreRange(std::string_view text) {
  int fields[kVcoreRangeFields] = {};
  int count = 0;
  while (!text.empty() && count < kVcoreRangeFields) {
    const std::size_t comma = text.find(',');
    const std::string_view field = text.substr(0, comma);
    // A comma at position 0 is an empty field, skipped rather than stored as 0: "1,,1500,2,2000,3"
    // still gives five fields.
    if (comma != 0) fields[count++] = ParseLeadingInt(field);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  if (count < kVcoreRangeFields) return std::nullopt;
  return VcoreRange{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

int VcoreStepForClock(const VcoreRange& range, double cpuClockMhz) {
  // With 1,1500,2,2000,3 a clock of 1499 gives 1, 1500 and 2000 both give 2, and 2001 gives 3.
  if (cpuClockMhz < range.t1) return range.s1;
  if (cpuClockMhz <= range.t2) return range.s2;
  return range.s3;
}

bool IsVoltageStep(int step) { return step >= 0 && step <= kMaxVoltageStep; }

const char* OvervoltageText(int modeCode, bool vcoreStepApplied) {
  return vcoreStepApplied && modeCode != kNormalModeCode ? "Yes" : "No";
}

}  // namespace corvane
