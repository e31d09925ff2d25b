// The fan speed tables: duty points, settings text, extrapolation, derived limits, lookups.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/FanSpeedTables.h"

namespace corvane {
namespace {

// Checks the fan speed table functions with fixed numbers: a table holds one speed for each of 38
// calibration points, and the step table turns a point into a duty. The tests go from the points'
// duties through the settings text and the estimated point to the limits and the lookups in both
// directions. A negative entry is an estimated speed, 0 a fan that did not turn, and both meanings
// carry through the later tests. Every test works on its own copy or on constants, so their order
// does not matter.
const DutyStepTable kSteps = MakeDutyStepTable();

// A fan rising by 100 RPM per point: 1000 RPM at point 0, 4600 at 36, 4700 at 37.
constexpr RpmTable kRising = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900,
                              2000, 2100, 2200, 2300, 2400, 2500, 2600, 2700, 2800, 2900,
                              3000, 3100, 3200, 3300, 3400, 3500, 3600, 3700, 3800, 3900,
                              4000, 4100, 4200, 4300, 4400, 4500, 4600, 4700};

// Lists the duties of all points in order, so one comparison covers each step width and the joins
// between them.
std::vector<int> AllPointDuties(int scale) {
  std::vector<int> duties;
  for (int i = 0; i < kCalibrationPoints; ++i) duties.push_back(PointDuty(kSteps, scale, i));
  return duties;
}

// The steps widen with the duty: by 1 up to 12, by 3 up to 42, by 5 up to 92 and by 7 up to 127.
TEST(DutyPoints, SevenBitMonitorPointsRunFrom0To127) {
  EXPECT_EQ(DutyStepScale(127), 1);
  const std::vector<int> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,
                                     15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 47,  52,  57,
                                     62, 67, 72, 77, 82, 87, 92, 99, 106, 113, 120, 127};
  EXPECT_EQ(AllPointDuties(1), expected);
}

// Scale 2 maps a scale 1 duty d to 2d + 1, so 12 becomes 25 and 127 becomes 255, which makes the
// lowest point 1 rather than 0.
TEST(DutyPoints, EightBitMonitorPointsRunFrom1To255) {
  EXPECT_EQ(DutyStepScale(255), 2);
  const std::vector<int> expected = {1,   3,   5,   7,   9,   11,  13,  15,  17,  19,  21,  23,  25,
                                     31,  37,  43,  49,  55,  61,  67,  73,  79,  85,  95,  105, 115,
                                     125, 135, 145, 155, 165, 175, 185, 199, 213, 227, 241, 255};
  EXPECT_EQ(AllPointDuties(2), expected);
}

// Indexes past the last point give the top duty of the scale, while -1 gives a value just under
// the first duty, 0.
TEST(DutyPoints, PointsOutsideTheTableStayInRange) {
  EXPECT_EQ(PointDuty(kSteps, 1, -1), -1);
  EXPECT_EQ(PointDuty(kSteps, 1, 38), 127);
  EXPECT_EQ(PointDuty(kSteps, 2, 1000), 255);
}

TEST(RpmTableText, RoundTripsNegativeZeroAndPositiveEntries) {
  RpmTable table = kRising;
  table[0] = 0;
  table[1] = -2100;
  const std::string text = FormatRpmTable(table);
  // The 16 characters end inside the fourth entry, 1300. The check of the text's end also shows
  // that no separator follows the last entry.
  EXPECT_EQ(text.substr(0, 16), "0;-2100;1200;130");
  EXPECT_EQ(text.substr(text.size() - 10), ";4600;4700");
  EXPECT_EQ(ParseRpmTable(text), table);
}

// An empty field uses up no point, but a field without leading digits does and stores 0. The
// negative limit is -2147483647, one short of the int minimum, so its magnitude still fits an int.
TEST(RpmTableText, ReadsForgivingly) {
  struct Case {
    const char* text;
    std::vector<int> firstPoints;
  };
  const Case cases[] = {
      {"", {0, 0, 0}},
      {"1200;1300", {1200, 1300, 0, 0}},               // missing points stay 0
      {";;1200;;;1300;", {1200, 1300, 0}},             // empty fields are skipped
      {"  1200; -1900;+7", {1200, -1900, 7}},          // leading blanks and signs
      {"abc;12abc;-;1 2;x5", {0, 12, 0, 1, 0}},        // leading digits only
      {"99999999999;-99999999999", {2147483647, -2147483647}},  // saturated
  };
  for (const Case& c : cases) {
    const RpmTable table = ParseRpmTable(c.text);
    // Compares only as many points as the case lists; the check of point 37 then shows that
    // nothing spilled to the end.
    const std::vector<int> got(table.begin(), table.begin() + static_cast<long>(c.firstPoints.size()));
    EXPECT_EQ(got, c.firstPoints) << '"' << c.text << '"';
    EXPECT_EQ(table[37], 0) << '"' << c.text << '"';
  }
}

TEST(RpmTableText, TakesAtMost38Fields) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += std::to_string(i) + ";";
  const RpmTable table = ParseRpmTable(text);
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[37], 38);
}

TEST(RpmCeiling, IsTopSpeedPlus800) {
  EXPECT_EQ(RpmCeiling(kRising), 5500);
  EXPECT_EQ(RpmCeiling(RpmTable{}), 800);
}

// Points 0 to 9 stand still. The line through points 10 and 11 puts point 9 at 2 x 2300 - 2500 =
// 2100 RPM, the estimate the tests below rely on.
RpmTable TurningFromPoint10() {
  RpmTable table{};
  table[10] = 2300;
  table[11] = 2500;
  for (std::size_t i = 12; i < table.size(); ++i) table[i] = 2600;
  return table;
}

// The estimate, 2100, is above the threshold of 2000 and is stored negated to mark it as not
// measured. Only one point is filled in, so point 8 stays 0.
TEST(Extrapolation, EstimatesOnePointBelowTheLowestTurningPoint) {
  RpmTable table = TurningFromPoint10();
  ExtrapolateOnePoint(table, 2000);
  EXPECT_EQ(table[9], -2100);
  EXPECT_EQ(table[8], 0);
  EXPECT_EQ(table[10], 2300);
}

// 2100 equals the first threshold and is under the second: the estimate has to be strictly greater
// to be stored.
TEST(Extrapolation, LeavesTheTableWhenTheEstimateIsNotAboveTheThreshold) {
  for (int threshold : {2100, 2200}) {
    RpmTable table = TurningFromPoint10();
    ExtrapolateOnePoint(table, threshold);
    EXPECT_EQ(table, TurningFromPoint10()) << threshold;
  }
}

// Zeros above the turning range are not taken for its lower end, so the estimate still comes from
// points 10 and 11.
TEST(Extrapolation, PassesOverZerosAtTheTopTwoPoints) {
  RpmTable table = TurningFromPoint10();
  table[36] = 0;
  table[37] = 0;
  ExtrapolateOnePoint(table, 2000);
  EXPECT_EQ(table[9], -2100);
}

TEST(Extrapolation, NeverStoresAnEstimateBelowZeroOrForAnEmptyTable) {
  RpmTable steep = TurningFromPoint10();
  steep[10] = 1000;
  steep[11] = 2600;  // 2 x 1000 - 2600 = -600: |e| = 600 is above 500, but no speed to estimate
  const RpmTable expected = steep;
  ExtrapolateOnePoint(steep, 500);
  EXPECT_EQ(steep, expected);

  RpmTable empty{};
  ExtrapolateOnePoint(empty, 0);
  EXPECT_EQ(empty, RpmTable{});
}

// Point 8 alone would give a start duty of 8 + 1 = 9, which the passed minimum of 10 raises.
// minPercent still comes from the turning duty 8, while the slider follows the raised minimum.
TEST(FanLimits, MinimumAboveTheFirstTurningPointBecomesTheStartDuty) {
  RpmTable table{};
  for (std::size_t i = 8; i < table.size(); ++i) table[i] = 1500;  // first turning at duty 8
  const FanLimits limits = DeriveFanLimits(table, kSteps, 1, 127, 0, 10);
  EXPECT_EQ(limits.startDuty, 10);
  EXPECT_EQ(limits.minDuty, 10);
  EXPECT_EQ(limits.minPercent, 6);      // 8 x 100 / 128
  EXPECT_EQ(limits.sliderMinimum, 7);   // 10 x 100 / 127
}

// The start duty comes from the first measured point, 10, and the minimum from the estimated one,
// 9, so a fan is started harder than it is later allowed to run.
TEST(FanLimits, ExtrapolatedPointRaisesTheMinimumButNotTheStart) {
  RpmTable table = TurningFromPoint10();
  table[9] = -2100;
  const FanLimits slow = DeriveFanLimits(table, kSteps, 1, 127, 0, 0);
  EXPECT_EQ(slow.startDuty, 11);  // D(10) + 1
  EXPECT_EQ(slow.minDuty, 9);
  EXPECT_EQ(slow.minPercent, 7);  // 9 x 100 / 128
  EXPECT_EQ(slow.sliderMinimum, 7);

  const FanLimits wide = DeriveFanLimits(table, kSteps, 2, 255, 0, 0);
  EXPECT_EQ(wide.startDuty, 22);  // D(10) = 21
  EXPECT_EQ(wide.minDuty, 19);
  EXPECT_EQ(wide.minPercent, 7);  // 19 x 100 / 256
  EXPECT_EQ(wide.sliderMinimum, 7);
}

// With no turning point the last two arguments, start and minimum, come back unchanged. The slider
// needs only the minimum: 20 x 100 / 127 = 15.
TEST(FanLimits, EmptyTableKeepsStartAndMinimumAndGivesNoPercent) {
  const FanLimits limits = DeriveFanLimits(RpmTable{}, kSteps, 1, 127, 33, 20);
  EXPECT_EQ(limits.startDuty, 33);
  EXPECT_EQ(limits.minDuty, 20);
  EXPECT_EQ(limits.minPercent, 0);
  EXPECT_EQ(limits.sliderMinimum, 15);
}

// A maximum of 0 would be the divisor of the slider's percentage, so both percentages are 0 even
// with a minimum of 5.
TEST(FanLimits, NoMaxDutyGivesNoPercents) {
  const FanLimits limits = DeriveFanLimits(kRising, kSteps, 0, 0, 0, 5);
  EXPECT_EQ(limits.minPercent, 0);
  EXPECT_EQ(limits.sliderMinimum, 0);
}

// Between points the duty is the lower point's plus 1 plus the share of the step, rounded down.
// Steps of one table unit skip that sum: 1500 RPM gives 5, where it would give 4 + 1 + 1 = 6. The
// limits are applied last.
TEST(DutyForRpm, TurnsTargetSpeedsIntoDuties) {
  struct Case {
    int scale, maxDuty, minDuty, target, duty;
  };
  const Case cases[] = {
      {1, 127, 0, 1500, 5},     // a step-1 point gives its own duty
      {1, 127, 0, 1450, 5},     // ... and so does any speed just below it
      {1, 127, 0, 2250, 14},    // 12 + 1 + 50 x 3 / 100
      {1, 127, 0, 2300, 16},    // 12 + 1 + 3: a point after a wider step lands one above it
      {1, 127, 0, 4700, 127},   // 120 + 1 + 7 = 128, lowered to MaxDuty
      {1, 127, 0, 4701, 127},   // beyond the fastest point
      {1, 127, 20, 1500, 20},   // raised to the minimum
      {1, 127, 20, 0, 20},      // no target: the minimum
      {1, 127, 20, -300, 20},
      {2, 255, 0, 4650, 249},   // 241 + 1 + 50 x 14 / 100
      {2, 255, 0, 1500, 11},    // D(5) with scale 2
      {2, 255, 0, 99999, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DutyForRpm(kRising, kSteps, c.scale, c.maxDuty, c.minDuty, c.target), c.duty)
        << "scale " << c.scale << " min " << c.minDuty << " target " << c.target;
  }
}

TEST(DutyForRpm, UsesTheMagnitudeOfEstimatedPoints) {
  RpmTable table = TurningFromPoint10();
  table[9] = -2100;
  EXPECT_EQ(DutyForRpm(table, kSteps, 1, 127, 0, 2000), 9);
  RpmTable late{};
  late[12] = -2100;
  late[13] = 2400;
  EXPECT_EQ(DutyForRpm(late, kSteps, 1, 127, 0, 2200), 14);  // 12 + 1 + 100 x 3 / 300
  // No point of an empty table reaches the target, so the fan gets the full duty.
  EXPECT_EQ(DutyForRpm(RpmTable{}, kSteps, 1, 127, 0, 1000), 127);
}

// Interpolates without the extra 1 of DutyForRpm, so the two are not exact inverses: duty 248
// gives 4650 RPM, but 4650 RPM gives duty 249. A duty above the maximum has no speed, while one
// below the first point takes that point's.
TEST(RpmForDuty, TurnsDutiesIntoSpeeds) {
  struct Case {
    int scale, maxDuty, duty;
    std::optional<int> rpm;
  };
  const Case cases[] = {
      {1, 127, 5, 1500},          // a step-1 point
      {1, 127, -4, 1000},         // below the first point
      {1, 127, 14, 2266},         // 2200 + 100 x 2 / 3
      {1, 127, 127, 4700},
      {1, 127, 128, std::nullopt},
      {2, 255, 0, 1000},
      {2, 255, 248, 4650},        // 4600 + 100 x 7 / 14
      {2, 255, 256, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RpmForDuty(kRising, kSteps, c.scale, c.maxDuty, c.duty), c.rpm)
        << "scale " << c.scale << " duty " << c.duty;
  }
}

TEST(RpmForDuty, UsesTheMagnitudeOfEstimatedPoints) {
  RpmTable table = TurningFromPoint10();
  table[9] = -2100;
  EXPECT_EQ(RpmForDuty(table, kSteps, 1, 127, 9), 2100);
}

}  // namespace
}  // namespace corvane
