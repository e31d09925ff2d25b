// Alerts: at most one of a kind a minute on the program's clock, none while
// switched off, and the sensor's alert once per outage.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/Alerts.h"
#include "engine/CpuTemperatureSource.h"
#include "hw/channel/Clock.h"

namespace corvane {
namespace {

class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentClock(&clock_); }
  void TearDown() override { SetCurrentClock(nullptr); }

  VirtualClock clock_;
  bool enabled_ = true;
  std::vector<std::string> delivered_;
  AlertLimiter alerts_{[this] { return enabled_; },
                       [this](AlertKind, const std::string& text) { delivered_.push_back(text); }};
};

TEST_F(AlertsTest, OneOfAKindPerMinute) {
  alerts_.Raise(AlertKind::kFansFull, {});
  clock_.Advance(std::chrono::milliseconds(59'999));
  alerts_.Raise(AlertKind::kFansFull, {});  // within the minute: dropped
  alerts_.Raise(AlertKind::kFanStalled, "CPU fan");  // another kind passes
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0], "The CPU reached its temperature limit: both fans run at full speed.");
  EXPECT_EQ(delivered_[1], "The CPU fan had stopped and was restarted at full speed.");

  clock_.Advance(std::chrono::milliseconds(1));  // a minute after the first
  alerts_.Raise(AlertKind::kFansFull, {});
  EXPECT_EQ(delivered_.size(), 3u);
  alerts_.Raise(AlertKind::kFanStalled, "system fan");  // 1 ms after its last one
  EXPECT_EQ(delivered_.size(), 3u);
}

// Switched off, nothing goes out and nothing counts against the minute.
TEST_F(AlertsTest, NoneWhileSwitchedOff) {
  enabled_ = false;
  alerts_.Raise(AlertKind::kDeadline, {});
  alerts_.Raise(AlertKind::kFanWear, "CPU fan: 3120 -> 2600 RPM at full duty (-17 %): fan may be wearing out or clogged");
  EXPECT_TRUE(delivered_.empty());
  enabled_ = true;
  alerts_.Raise(AlertKind::kDeadline, {});
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0],
            "The CPU reached its deadline temperature: bus clock and voltages are back to normal and the CPU is "
            "throttled.");
}

class FlakySensor final : public I2cTempSensorIo {
 public:
  bool Detect() override { return true; }
  int ReadLocalTemperature() override { return 30; }
  int ReadRemoteTemperature() override { return answering ? 45 : 0; }
  std::optional<int> TryReadRemoteTemperature() override {
    return answering ? std::optional<int>(45) : std::nullopt;
  }
  bool answering = true;
};

// The third failure in a row hands over to the monitor: that is the alert,
// once per outage.
TEST_F(AlertsTest, SensorThatStopsAnsweringAlertsOncePerOutage) {
  FlakySensor sensor;
  CpuTemperatureSource source;
  source.SetSensor(&sensor);
  source.SetAlerts(&alerts_);
  auto read = [&](int times) {
    for (int i = 0; i < times; ++i) static_cast<void>(source.Read());
  };
  read(1);
  sensor.answering = false;
  read(2);
  EXPECT_TRUE(delivered_.empty());  // two failures repeat the last reading
  read(5);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0],
            "The CPU temperature sensor stopped answering: the hardware monitor's reading is used instead.");
  sensor.answering = true;
  read(1);
  sensor.answering = false;
  clock_.Advance(std::chrono::minutes(1));
  read(3);
  EXPECT_EQ(delivered_.size(), 2u);
}

}  // namespace
}  // namespace corvane
