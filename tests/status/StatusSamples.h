/*
 * Supplies the snapshot that the status tests start from and the comparison that shows whether one
 * came back unchanged. A test takes its own copy, changes the fields it is about and passes it to
 * the writer; the JSON tests also parse the result and compare. The expected texts in the tests
 * quote these values, so a change here has to be carried over there.
 */
#pragma once
// A sample as the program publishes it in Fuzzy mode at high load, and a check
// that two samples hold the same values.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/StatusSnapshot.h"

namespace corvane::statustest {

// Fields not set here, such as calibrationDrift, notice and threads, keep their defaults.
inline StatusSnapshot FuzzySample() {
  StatusSnapshot s;
  s.time = "2024-05-01T14:03:07+02:00";
  s.boardModel = "QRS";
  s.modeCode = 4;
  s.autoMode = true;
  s.fanControl = true;
  s.cpuTempC = 45.5;
  s.cpuFanRpm = 2812;
  s.sysFanRpm = 1500;
  s.cpuFanDuty = 96;
  s.sysFanDuty = 64;
  s.maxDuty = 255;
  s.cpuClockMhz = 2400.31;
  s.nominalFsbMhz = 133.0;
  s.overclockFsbText = "140";
  s.cpuUsagePercent = 37;
  s.throttlePercent = 87.5;
  s.panels = {{"PanelCpuFanRpm", "2812"}, {"PanelSysFanRpm", "1500"}, {"PanelCpuTemp", "45.5"},
              {"PanelCpuClk", "133+"},    {"PanelCPUSpeed", "2400.3"}, {"PanelOvervoltage", "Yes"},
              {"PanelModel", "QRS"}};
  return s;
}

// NaN is unequal even to itself, so two NaNs are matched separately; other values must be exactly
// equal.
inline void ExpectSameDouble(double a, double b, const char* name) {
  if (std::isnan(a) || std::isnan(b)) {
    EXPECT_TRUE(std::isnan(a) && std::isnan(b)) << name;
  } else {
    EXPECT_EQ(a, b) << name;
  }
}

// Uses EXPECT throughout, so one run reports every differing field. Threads are checked in
// ThreadProgressRoundTrips instead.
inline void ExpectSameSnapshot(const StatusSnapshot& a, const StatusSnapshot& b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.boardModel, b.boardModel);
  EXPECT_EQ(a.modeCode, b.modeCode);
  EXPECT_EQ(a.autoMode, b.autoMode);
  EXPECT_EQ(a.fanControl, b.fanControl);
  ExpectSameDouble(a.cpuTempC, b.cpuTempC, "cpuTempC");
  EXPECT_EQ(a.cpuFanRpm, b.cpuFanRpm);
  EXPECT_EQ(a.sysFanRpm, b.sysFanRpm);
  EXPECT_EQ(a.cpuFanDuty, b.cpuFanDuty);
  EXPECT_EQ(a.sysFanDuty, b.sysFanDuty);
  EXPECT_EQ(a.maxDuty, b.maxDuty);
  ExpectSameDouble(a.cpuClockMhz, b.cpuClockMhz, "cpuClockMhz");
  ExpectSameDouble(a.nominalFsbMhz, b.nominalFsbMhz, "nominalFsbMhz");
  EXPECT_EQ(a.overclockFsbText, b.overclockFsbText);
  EXPECT_EQ(a.cpuUsagePercent, b.cpuUsagePercent);
  ExpectSameDouble(a.throttlePercent, b.throttlePercent, "throttlePercent");
  EXPECT_EQ(a.fansFullActive, b.fansFullActive);
  EXPECT_EQ(a.deadlineActive, b.deadlineActive);
  EXPECT_EQ(a.panels, b.panels);
  EXPECT_EQ(a.calibrationDrift, b.calibrationDrift);
  EXPECT_EQ(a.notice, b.notice);
}

}  // namespace corvane::statustest
