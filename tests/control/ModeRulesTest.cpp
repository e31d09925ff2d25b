// The rules the operating modes share: FSB classes and keys, Vcore ranges,
// numbers in the presets and the overvoltage indicator.

#include <gtest/gtest.h>

#include "engine/OperatingModes.h"

namespace corvane {
namespace {

TEST(ModeRules, FsbClassesPickTheModesKeys) {
  EXPECT_EQ(ClassKey("Nor_OverCPUClk", kAllFsbClasses, 133.3), "Nor_OverCPUClk133");
  EXPECT_EQ(ClassKey("Nor_OverCPUClk", kAllFsbClasses, 200.0), "Nor_OverCPUClk200");
  EXPECT_EQ(ClassKey("Nor_OverCPUClk", kAllFsbClasses, 99.9), std::nullopt);  // class 99
  EXPECT_EQ(ClassKey("Qui_OverCPUClk", kQuietFsbClasses, 166.6), std::nullopt);  // Quiet has no 166
  EXPECT_EQ(ClassKey("Fuz_HiCPUThrottlingPercent", kAllFsbClasses, 166.6), "Fuz_HiCPUThrottlingPercent166");
}

TEST(ModeRules, VcoreRangeThresholds) {
  const auto range = ParseVcoreRange("1,2000,2,2800,3");
  ASSERT_TRUE(range);
  for (const auto& [mhz, step] : {std::pair{1999.9, 1}, {2000.0, 2}, {2800.0, 2}, {2800.1, 3}})
    EXPECT_EQ(VcoreStepForClock(*range, mhz), step) << mhz;
}

TEST(ModeRules, VcoreRangeTexts) {
  const auto spaced = ParseVcoreRange(" 1,,2000, +2 ,2800x,3,9");  // runs of commas count as one
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->s2, 2);
  EXPECT_EQ(spaced->t2, 2800);
  EXPECT_EQ(spaced->s3, 3);
  EXPECT_EQ(ParseVcoreRange("a,b,c,d,e")->t1, 0);  // fields without digits read 0
  EXPECT_FALSE(ParseVcoreRange("1,2000,2,2800"));  // too few fields: no range
  EXPECT_FALSE(ParseVcoreRange(""));
  for (const int step : {0, 3}) EXPECT_TRUE(IsVoltageStep(step)) << step;
  for (const int step : {-1, 4, 7}) EXPECT_FALSE(IsVoltageStep(step)) << step;
}

TEST(ModeRules, NumbersInThePresets) {
  EXPECT_EQ(ParseReal("50"), 50.0);
  EXPECT_EQ(ParseReal(" 87.5 "), 87.5);
  EXPECT_FALSE(ParseReal("166,7"));  // a point is the decimal separator on every locale
  EXPECT_EQ(ParseReal("+4"), 4.0);
  for (const char* bad : {"", "  ", "fast", "50C", "1e", "--5"}) EXPECT_FALSE(ParseReal(bad)) << bad;
}

TEST(ModeRules, OvervoltageIndicator) {
  EXPECT_STREQ(OvervoltageText(0, true), "No");
  EXPECT_STREQ(OvervoltageText(1, true), "Yes");
  EXPECT_STREQ(OvervoltageText(4, true), "Yes");
  EXPECT_STREQ(OvervoltageText(3, false), "No");
}

}  // namespace
}  // namespace corvane
