// When samples go to the status file: the readings at most every five seconds
// of the program clock, a change of what the program is doing at once.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "status/StatusSchedule.h"

namespace corvane {
namespace {

constexpr std::int64_t kEvery = StatusSchedule::kEveryMs;

StatusSnapshot Running() {
  StatusSnapshot s;
  s.boardModel = "QRS";
  s.autoMode = true;
  s.fanControl = true;
  s.cpuTempC = 43;
  s.threads = {{"AutoThread2", {10, false}}, {"HwMonitorThread", {7, false}}};
  return s;
}

TEST(StatusSchedule, ReadingsAtMostEveryFiveSecondsOfTheProgramClock) {
  StatusSchedule schedule;
  StatusSnapshot s = Running();
  EXPECT_TRUE(schedule.Due(s, 1000));  // the first sample
  for (std::int64_t t = 2500; t < 1000 + kEvery; t += 1500) {
    s.cpuTempC += 1;
    s.cpuFanRpm += 50;
    ++s.threads["HwMonitorThread"].progress;
    s.panels["PanelCpuTemp"] = std::to_string(s.cpuTempC);
    EXPECT_FALSE(schedule.Due(s, t)) << t;
  }
  EXPECT_TRUE(schedule.Due(s, 1000 + kEvery));
  EXPECT_FALSE(schedule.Due(s, 1000 + kEvery + 1500));
  schedule.Missed();  // that one did not reach the file
  EXPECT_TRUE(schedule.Due(s, 1000 + kEvery + 3000));
}

TEST(StatusSchedule, AChangeOfWhatTheProgramDoesIsWrittenAtOnce) {
  const std::vector<std::pair<const char*, std::function<void(StatusSnapshot&)>>> changes = {
      {"mode", [](StatusSnapshot& s) { s.modeCode = 2; }},
      {"Auto Mode", [](StatusSnapshot& s) { s.autoMode = false; }},
      {"fan control", [](StatusSnapshot& s) { s.fanControl = false; }},
      {"both fans at full", [](StatusSnapshot& s) { s.fansFullActive = true; }},
      {"the deadline protection", [](StatusSnapshot& s) { s.deadlineActive = true; }},
      {"the FSB set", [](StatusSnapshot& s) { s.overclockFsbText = "205"; }},
      {"the temperature's source", [](StatusSnapshot& s) { s.cpuTempSource = "sensor"; }},
      {"the kernel's monitor gone", [](StatusSnapshot& s) { s.kernelMonitorGone = true; }},
      {"a calibration's findings", [](StatusSnapshot& s) { s.calibrationDrift = {"CPU fan", "3 %"}; }},
      {"a thread paused", [](StatusSnapshot& s) { s.threads["AutoThread2"].paused = true; }},
      {"a thread that ended", [](StatusSnapshot& s) { s.threads.erase("AutoThread2"); }},
  };
  for (const auto& [what, change] : changes) {
    StatusSchedule schedule;
    StatusSnapshot s = Running();
    ASSERT_TRUE(schedule.Due(s, 0));
    change(s);
    EXPECT_TRUE(schedule.Due(s, 100)) << what;
    EXPECT_FALSE(schedule.Due(s, 200)) << what;  // and then the readings' pace again
  }
}

}  // namespace
}  // namespace corvane
