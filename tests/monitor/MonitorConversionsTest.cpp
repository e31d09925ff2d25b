// Unit conversions of the monitor chips, on their own.

#include <gtest/gtest.h>

#include "hw/monitor/ISAHwMonitorIo.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "hw/monitor/W83627HFIo.h"

namespace corvane {
namespace {

// Feeds raw register values straight to the conversion functions, with no board or monitor object,
// so a failure here lies in the arithmetic and not in port access. Rounded and integer results are
// compared exactly, unrounded volts within a tolerance.
TEST(MonitorConversions, RoundsToHundredthsWithHalvesAwayFromZero) {
  struct Case {
    double in, out;
  };
  // 0.125 is an exact binary tie, so it shows the direction of rounding; 4.845 has no exact
  // double, yet must still go up like the decimal tie it is written as.
  for (const Case c : {Case{12.032, 12.03}, Case{4.848484, 4.85}, Case{-16.969142, -16.97}, Case{0.125, 0.13},
                       Case{-0.125, -0.13}, Case{4.845, 4.85}, Case{4.8449, 4.84}, Case{127.0, 127.0},
                       Case{-1.0, -1.0}, Case{0.0, 0.0}}) {
    EXPECT_EQ(hwmon::RoundToHundredths(c.in), c.out) << c.in;
  }
}

TEST(MonitorConversions, FanCountsToRpmTruncate) {
  EXPECT_EQ(hwmon::FanCountToRpm(135, 2), 5000);
  EXPECT_EQ(hwmon::FanCountToRpm(7, 1), 192857);  // 192857.14...
  EXPECT_EQ(hwmon::FanCountToRpm(200, 128), 52);  // 6750 / 128 = 52.7
  // A zero count or a zero divisor gives 0 rpm rather than a division by zero.
  EXPECT_EQ(hwmon::FanCountToRpm(0, 2), 0);
  EXPECT_EQ(hwmon::FanCountToRpm(135, 0), 0);
}

TEST(MonitorConversions, IteFanDivisors) {
  // Fan 1 uses bits 0-2 as a power of two (5 gives 32) and fan 2 bits 3-5. Fan 3 has only bit 6,
  // which picks 2 or 8.
  EXPECT_EQ(it87::FanDivisor(1, 0x05), 32u);
  EXPECT_EQ(it87::FanDivisor(2, 0x38), 128u);
  EXPECT_EQ(it87::FanDivisor(2, 0x07), 1u);
  EXPECT_EQ(it87::FanDivisor(3, 0x00), 2u);
  EXPECT_EQ(it87::FanDivisor(3, 0x40), 8u);
  EXPECT_EQ(it87::FanDivisor(3, 0xBF), 2u);
}

TEST(MonitorConversions, WinbondFanDivisorIndexTakesTheHighBitFrom0x5D) {
  const auto& fans = w83627hf::kFans;
  EXPECT_EQ(w83627hf::FanDivisor(fans[0], 0x10, 0x20), 32u);  // 01 + 4
  EXPECT_EQ(w83627hf::FanDivisor(fans[0], 0x10, 0x00), 2u);
  EXPECT_EQ(w83627hf::FanDivisor(fans[1], 0x80, 0x40), 64u);  // 10 + 4
  EXPECT_EQ(w83627hf::FanDivisor(fans[2], 0xC0, 0x80), 128u);  // 11 + 4
  // All bits except this fan's own are set, so any stray bit in the mask would raise the index
  // above 0.
  EXPECT_EQ(w83627hf::FanDivisor(fans[2], 0x3F, 0x7F), 1u);
}

TEST(MonitorConversions, Volts) {
  // 188 * 0.016 = 3.008 V at the pin, times 1 + 30/10.
  EXPECT_NEAR(hwmon::RawToVolts(188, 0.016, {30, 10}), 12.032, 1e-9);
  EXPECT_NEAR(hwmon::RawToVolts(200, 0.016, {17, 33}), 4.848484, 1e-6);
  EXPECT_NEAR(hwmon::RawToVolts(112, 0.016, {0, 0}), 1.792, 1e-9);
  EXPECT_NEAR(it87::NegativeRawToVolts(0, 0.016, {232, 56}), -16.969142, 1e-6);
  // Same input as the ITE line above but another result, so the two negative formulas are not
  // interchangeable.
  EXPECT_NEAR(w83627hf::NegativeRawToVolts(0, 0.016, {232, 56}), -14.914285, 1e-6);
  EXPECT_NEAR(w83627hf::NegativeRawToVolts(100, 0.016, {0, 56}), 1.6, 1e-9);
}

TEST(MonitorConversions, WinbondTemperature2DropsTheHalfDegree) {
  EXPECT_EQ(w83627hf::Temperature2FromRaw(0x2D, 0x80), 45.0);
  EXPECT_EQ(w83627hf::Temperature2FromRaw(0x7F, 0x7F), 127.0);
  // As a signed byte 0xFF is below zero, and such readings are expected as 0.
  EXPECT_EQ(w83627hf::Temperature2FromRaw(0xFF, 0x80), 0.0);
  EXPECT_EQ(w83627hf::Temperature2FromRaw(0x80, 0x00), 0.0);
}

}  // namespace
}  // namespace corvane
