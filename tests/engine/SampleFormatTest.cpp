// How a sample reads in the window, and the CPU load formula.

#include <gtest/gtest.h>

#include <deque>

#include "engine/CpuLoadMeter.h"
#include "engine/SampleFormat.h"

namespace corvane {
namespace {

// A plain board on which each test changes only the inputs it is about; fields not set here keep
// their defaults.
SampleInputs Board() {
  SampleInputs in;
  in.nominalFsb = 133;
  in.overclockFsbText = "133";
  in.maxDuty = 127;
  in.hasSysFanCtrl = true;
  in.sysFanRpmCeiling = 5000;
  in.cpuFanRpmCeiling = 5000;
  return in;
}

TEST(SampleFormat, TemperatureShownFromLoad30OrFrom20Degrees) {
  struct Case {
    double celsius;
    int load;
    const char* shown;
  };
  // Either threshold is enough: 15 degrees shows at load 30, and 20 degrees shows at load 0, while
  // 19.99 at load 29 misses both. With enough load even -1 is shown.
  for (const Case c : {Case{15.0, 10, "- -"}, Case{15.0, 30, "15"}, Case{19.99, 29, "- -"}, Case{20.0, 0, "20"},
                       Case{45.5, 5, "45.5"}, Case{-1.0, 50, "-1"}}) {
    SampleInputs in = Board();
    in.cpuTemperature = c.celsius;
    in.cpuUsagePercent = c.load;
    EXPECT_EQ(FormatSample(in).panelCpuTemp, c.shown) << c.celsius << " at " << c.load;
  }
}

TEST(SampleFormat, FanSpeedsWithOffsetsCeilingsAndMinimums) {
  struct Case {
    int rpm, offset, minPercent;
    bool hasCtrl;
    const char* shown;
  };
  // With fan control, a reading at the 5000 ceiling counts as no speed, so the offset does not
  // make it 4900. No speed reads "Low" when a minimum percent is set and "0" otherwise. Without
  // control 9000 passes, and 100 - 100 also ends as "Low".
  for (const Case c : {Case{2500, -100, 0, true, "2400"}, Case{5000, -100, 12, true, "Low"},
                       Case{5000, -100, 0, true, "0"}, Case{9000, 0, 0, false, "9000"}, Case{100, -100, 5, false, "Low"},
                       Case{1, 0, 0, false, "1"}, Case{0, 0, 0, true, "0"}}) {
    SampleInputs in = Board();
    in.sysFanRpm = c.rpm;
    in.sysFanOffset = c.offset;
    in.sysFanMinPercent = c.minPercent;
    in.hasSysFanCtrl = c.hasCtrl;
    EXPECT_EQ(FormatSample(in).panelSysFanRpm, c.shown) << c.rpm << "+" << c.offset;
  }
  SampleInputs in = Board();
  in.cpuFanRpm = 9000;  // the CPU fan's ceiling always applies
  in.cpuFanMinPercent = 3;
  EXPECT_EQ(FormatSample(in).panelCpuFanRpm, "Low");
}

TEST(SampleFormat, OverclockMarkComparesTexts) {
  struct Case {
    const char* overclock;
    const char* shown;
  };
  // Characters are compared from the left, not values: "99" sorts after "133" because 9 is above
  // 1, and so gets a plus. An empty text sorts before everything and gets a minus.
  for (const Case c : {Case{"140", "133+"}, Case{"100", "133-"}, Case{"99", "133+"}, Case{"133", "133"},
                       Case{"", "133-"}}) {
    SampleInputs in = Board();
    in.overclockFsbText = c.overclock;
    EXPECT_EQ(FormatSample(in).panelCpuClk, c.shown) << c.overclock;
  }
  SampleInputs in = Board();
  // The nominal clock must be written with all fifteen significant digits to equal the text; a
  // shorter form would earn a mark.
  in.nominalFsb = 166.666666666667;
  in.overclockFsbText = "166.666666666667";
  EXPECT_EQ(FormatSample(in).panelCpuClk, "166.666666666667");
}

TEST(SampleFormat, BarsAndSpeed) {
  SampleInputs in = Board();
  in.throttlePercent = 87.5;
  in.cpuUsagePercent = 50;
  in.cpuClockMhz = 2800.06;
  const ShownSample shown = FormatSample(in);
  // The bar's position drops the fraction while the hint keeps it. The speed below is rounded to
  // one decimal instead, 2800.06 to 2800.1.
  EXPECT_EQ(shown.throttlePosition, 87);
  EXPECT_EQ(shown.throttleHint, "CPU Throttling: 87.5%");
  EXPECT_EQ(shown.usagePosition, 50);
  EXPECT_EQ(shown.usageHint, "CPU Usage: 50%");
  EXPECT_EQ(shown.panelCpuSpeed, "2800.1");
  EXPECT_EQ(FormatSample(Board()).throttleHint, "CPU Throttling: 0%");
  EXPECT_EQ(FormatSample(Board()).panelCpuSpeed, "0.0");
}

TEST(SampleFormat, SlidersFollowDutiesOnlyInAutoModeWithFanControl) {
  SampleInputs in = Board();
  in.sysFanDuty = 64;
  in.cpuFanDuty = 127;
  EXPECT_FALSE(FormatSample(in).cpuFanPercent);
  in.autoModeActive = true;
  EXPECT_FALSE(FormatSample(in).cpuFanPercent);
  in.fanControlEnabled = true;
  // 64 of 127 is 50.4 percent, shown as 50. Both switches must be on; with either off the optional
  // stays empty.
  EXPECT_EQ(FormatSample(in).sysFanPercent, 50);
  EXPECT_EQ(FormatSample(in).cpuFanPercent, 100);
}

// Idle and elapsed time from a list of readings; an empty optional fails.
class ScriptedTimes final : public CpuTimesSource {
 public:
  std::deque<std::optional<CpuTimes>> readings;
  bool Read(CpuTimes& times) override {
    // There is no check for an empty list, so a script needs one entry for each Update that reads
    // from it.
    const auto next = readings.front();
    readings.pop_front();
    if (!next) return false;
    times = *next;
    return true;
  }
};

TEST(CpuLoad, FirstReadingIsTheBaselineAndFailuresChangeNothing) {
  ScriptedTimes source;
  // Each entry holds idle seconds, elapsed seconds and processors. The failure in fourth place
  // must leave the baseline at 11.0 and 101.0, so that the last entry measures 0 s idle in 1 s.
  source.readings = {std::nullopt, CpuTimes{10.0, 100.0, 2}, CpuTimes{11.0, 101.0, 2}, std::nullopt,
                     CpuTimes{11.0, 102.0, 2}};
  CpuLoadMeter meter;
  int load = 7;
  meter.Update(source, load);  // fails
  EXPECT_EQ(load, 7);
  meter.Update(source, load);  // baseline only
  EXPECT_EQ(load, 7);
  meter.Update(source, load);  // two processors, 1 s idle in 1 s: 100 - 50 + 0.5
  EXPECT_EQ(load, 50);
  meter.Update(source, load);  // fails: the last load stays
  EXPECT_EQ(load, 50);
  meter.Update(source, load);  // no idle at all in the next second
  EXPECT_EQ(load, 100);
}

TEST(CpuLoad, Formula) {
  // 100 - 50 + 0.5 is 50.5, cut to 50. The half rounds to the nearest percent.
  EXPECT_EQ(LoadPercent(1.0, 1.0, 2), 50);
  EXPECT_EQ(LoadPercent(0.995, 1.0, 1), 1);  // 0.5 + 0.5 truncates to 1
  EXPECT_EQ(LoadPercent(0.0, 1.0, 1), 100);
  // 3 s idle of 2 possible would give 100 - 150 + 0.5, well below zero, and is held at 0.
  EXPECT_EQ(LoadPercent(3.0, 1.0, 2), 0);  // counters from two sources: kept in range
}

}  // namespace
}  // namespace corvane
