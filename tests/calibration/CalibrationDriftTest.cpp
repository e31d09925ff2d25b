// What a calibration reports against the tables stored before: the lines, and
// whether the top speed dropped far enough to call the fan worn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CalibrationDrift.h"

namespace corvane {
namespace {

// Points below `firstTurning` stand still; from there the speed climbs evenly
// to `top` at full duty.
RpmTable Table(int firstTurning, int top) {
  RpmTable table{};
  for (int point = firstTurning; point < kCalibrationPoints; ++point) {
    table[static_cast<std::size_t>(point)] = top - (kCalibrationPoints - 1 - point) * 50;
  }
  return table;
}

TEST(CalibrationDrift, TopSpeedAndLowestTurningDutyAgainstTheTablesBefore) {
  const DutyStepTable steps = MakeDutyStepTable();
  struct Case {
    const char* name;
    RpmTable before, after;
    std::vector<std::string> lines;
    bool worn;
  };
  const std::vector<Case> cases = {
      {"ten percent slower, starts later", Table(23, 3120), Table(25, 2810),
       {"CPU fan: 3120 -> 2810 RPM at full duty (-10 %)", "CPU fan: lowest turning duty 47 -> 57 of 127"}, false},
      {"exactly 15 % slower is not worn", Table(23, 3120), Table(23, 2652),
       {"CPU fan: 3120 -> 2652 RPM at full duty (-15 %)", "CPU fan: lowest turning duty 47 -> 47 of 127"}, false},
      {"one RPM more is", Table(23, 3120), Table(23, 2651),
       {"CPU fan: 3120 -> 2651 RPM at full duty (-15 %)", "CPU fan: lowest turning duty 47 -> 47 of 127"}, true},
      {"faster and unchanged", Table(13, 4000), Table(13, 4000),
       {"CPU fan: 4000 -> 4000 RPM at full duty (0 %)", "CPU fan: lowest turning duty 15 -> 15 of 127"}, false},
      {"a new fan where none turned", RpmTable{}, Table(30, 2500),
       {"CPU fan: 0 -> 2500 RPM at full duty", "CPU fan: lowest turning duty none -> 82 of 127"}, false},
      {"a fan that stopped turning", Table(30, 2500), RpmTable{},
       {"CPU fan: 2500 -> 0 RPM at full duty (-100 %)", "CPU fan: lowest turning duty 82 -> none of 127"}, true},
      {"no fan before or after", RpmTable{}, RpmTable{}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FanDrift drift = CompareFanTables("CPU fan", c.before, c.after, steps, 1, 127);
    EXPECT_EQ(drift.lines, c.lines);
    EXPECT_EQ(drift.worn, c.worn);
  }
}

// A stored table may carry the extrapolated point below the lowest turning one
// (negative): it counts for the top speed by its size, not as turning.
TEST(CalibrationDrift, StoredEstimatesAndAnEightBitOutput) {
  RpmTable before = Table(23, 3000);
  before[22] = -1900;
  const FanDrift drift = CompareFanTables("System fan", before, Table(23, 3300), MakeDutyStepTable(), 2, 255);
  EXPECT_EQ(drift.lines, (std::vector<std::string>{"System fan: 3000 -> 3300 RPM at full duty (+10 %)",
                                                   "System fan: lowest turning duty 95 -> 95 of 255"}));
  EXPECT_FALSE(drift.worn);
}

}  // namespace
}  // namespace corvane
