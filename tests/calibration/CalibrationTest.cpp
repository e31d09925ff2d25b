// The fan calibration against a scripted main window whose fans turn at a speed set
// by the duty last written to their control, on a clock that jumps over every wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/HandOff.h"
#include "engine/ScanProgressThread.h"
#include "hw/channel/Clock.h"
#include "tests/support/FakeEngineHost.h"

namespace corvane {
namespace {

// Speed channels and control channels numbered apart, so a mix-up shows.
constexpr int kCpuCtrl = 1;
constexpr int kSysCtrl = 2;
constexpr int kSysSpeed = 3;
constexpr int kCpuSpeed = 4;
constexpr BoardChannels kOwnControls{
    .SYSFan = kSysSpeed, .SYSFanCtrl = kSysCtrl, .CPUFan = kCpuSpeed, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
constexpr BoardChannels kSharedControl{
    .SYSFan = kSysSpeed, .SYSFanCtrl = 0, .CPUFan = kCpuSpeed, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
// Boards missing a tachometer. One fan alone is what discovery makes of a
// kernel monitor with a single turning fan.
constexpr BoardChannels kOneFan{.SYSFan = 0, .SYSFanCtrl = 0, .CPUFan = kCpuSpeed, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
constexpr BoardChannels kSharedNoCpuTach{
    .SYSFan = kSysSpeed, .SYSFanCtrl = 0, .CPUFan = 0, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
constexpr BoardChannels kSharedNoTach{.SYSFan = 0, .SYSFanCtrl = 0, .CPUFan = 0, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
constexpr BoardChannels kOwnNoSysTach{
    .SYSFan = 0, .SYSFanCtrl = kSysCtrl, .CPUFan = kCpuSpeed, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};
constexpr BoardChannels kOwnNoCpuTach{
    .SYSFan = kSysSpeed, .SYSFanCtrl = kSysCtrl, .CPUFan = 0, .CPUTemp = 5, .CPUFanCtrl = kCpuCtrl};

// A fan turning at base + perDuty x duty from its stop duty up, standing still below.
// A scattering fan jumps 1500 RPM on every third reading (the first of each point's
// three); a glitching one reads 3000 RPM too fast at one duty.
struct FanModel {
  int base = 2500;
  int perDuty = 30;
  int stopDuty = 0;
  bool scatter = false;
  int glitchDuty = -1;
};

// Notes each window step that ran off the user-interface thread, and when the
// control lease was kept.
class CalibrationHost final : public testing::FakeEngineHost {
 public:
  std::atomic<int> stepsOffUiThread{0};
  std::vector<std::int64_t> controlKeptMs;
  void KeepControl() override { controlKeptMs.push_back(CurrentClock().NowMs()); }
  void ShowProgress() override {
    CheckUiThread();
    FakeEngineHost::ShowProgress();
  }
  void UpdateProgress(int percent) override {
    CheckUiThread();
    FakeEngineHost::UpdateProgress(percent);
  }
  void CloseProgress() override {
    CheckUiThread();
    FakeEngineHost::CloseProgress();
  }
  void PressDefaultMode() override {
    CheckUiThread();
    FakeEngineHost::PressDefaultMode();
  }

 private:
  void CheckUiThread() {
    if (!HandOff::OnUiThread()) ++stepsOffUiThread;
  }
};

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandOff::SetUiThread();
    SetCurrentClock(&clock_);
    host_.channels = kOwnControls;
    host_.fanRpm = [this](int channel) { return Reading(channel); };
  }
  void TearDown() override { SetCurrentClock(nullptr); }

  int Reading(int channel) {
    reads_.emplace_back(clock_.NowMs(), channel);
    if (channel == kCpuSpeed) return Speed(cpuFan_, LastDuty(kCpuCtrl), cpuReadings_++);
    if (channel == kSysSpeed) {
      const int ctrl = host_.channels.SYSFanCtrl != 0 ? kSysCtrl : kCpuCtrl;
      return Speed(sysFan_, LastDuty(ctrl), sysReadings_++);
    }
    return 0;
  }
  static int Speed(const FanModel& fan, int duty, int readingIndex) {
    if (duty < fan.stopDuty) return 0;
    const int scatter = fan.scatter && readingIndex % 3 == 2 ? 1500 : 0;
    const int glitch = duty == fan.glitchDuty ? 3000 : 0;
    return fan.base + fan.perDuty * duty + scatter + glitch;
  }
  int LastDuty(int ctrl) const {
    const auto& writes = host_.dutyWrites;
    const auto it = std::find_if(writes.rbegin(), writes.rend(), [ctrl](const auto& w) { return w.first == ctrl; });
    return it == writes.rend() ? 0 : it->second;
  }
  std::vector<int> DutiesWritten(int ctrl) const {
    std::vector<int> duties;
    for (const auto& [channel, duty] : host_.dutyWrites)
      if (channel == ctrl) duties.push_back(duty);
    return duties;
  }
  // -1 when nothing was written to the control.
  int LowestDutyWritten(int ctrl) const {
    const std::vector<int> duties = DutiesWritten(ctrl);
    return duties.empty() ? -1 : std::ranges::min(duties);
  }
  long ReadCount(int channel) const {
    return std::ranges::count_if(reads_, [channel](const auto& r) { return r.second == channel; });
  }
  static long Turning(const RpmTable& table) {
    return std::ranges::count_if(table, [](int rpm) { return rpm != 0; });
  }
  bool Called(const std::string& call) const { return std::ranges::count(host_.calls, call) > 0; }

  VirtualClock clock_{VirtualClock::Mode::kAutoAdvance};
  CalibrationHost host_;
  FanModel cpuFan_;
  FanModel sysFan_;
  int cpuReadings_ = 0;
  int sysReadings_ = 0;
  std::vector<std::pair<std::int64_t, int>> reads_;  // (clock ms, speed channel)
};

struct AcceptCase {
  int r1, r2, r3, ceiling;
  std::optional<int> entry;
};

TEST(AcceptPointReadings, ConsistentReadingsAboveTheFloorAndBelowTheCeiling) {
  const AcceptCase cases[] = {
      {2500, 2600, 3600, 9000, std::nullopt},  // 3600 - 2500 is not below 1000
      {2500, 2600, 3400, 9000, 2600},          // largest difference 900
      {2990, 3010, 3000, 9000, 3010},
      {3000, 2500, 3500, 9000, std::nullopt},  // only the second and third lie 1000 apart
      {2500, 2600, 2700, 9000, 2600},          // the third reading is never the entry
      {2000, 2000, 2000, 9000, std::nullopt},  // exactly 2000 is not above it
      {2001, 2001, 2001, 9000, 2001},
      {4000, 4099, 4050, 4100, 4099},
      {4000, 4100, 4050, 4100, std::nullopt},  // a reading at the ceiling is a glitch
      {0, 0, 0, 800, std::nullopt},            // no tachometer
  };
  for (const AcceptCase& c : cases) {
    EXPECT_EQ(AcceptPointReadings(c.r1, c.r2, c.r3, c.ceiling), c.entry) << c.r1 << "/" << c.r2 << "/" << c.r3;
  }
}

struct DutyCase {
  int maxDuty;
  std::vector<int> pointDuties;
  int lastPercent;
};

TEST_F(CalibrationTest, VisitsEveryCalibrationPointFromFullDutyDown) {
  const DutyCase cases[] = {
      {127, {127, 120, 113, 106, 99, 92, 87, 82, 77, 72, 67, 62, 57, 52, 47, 42, 39, 36, 33,
             30,  27,  24,  21,  18, 15, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0},
       100},
      {255, {255, 241, 227, 213, 199, 185, 175, 165, 155, 145, 135, 125, 115, 105, 95, 85, 79, 73, 67,
             61,  55,  49,  43,  37,  31,  25,  23,  21,  19,  17,  15,  13,  11,  9,  7,  5,  3,  1},
       99},
  };
  host_.state.MinScanCpuFanRpm = 0;  // nothing counts as stopped: every point is written
  host_.state.MinScanSysFanRpm = 0;
  for (const DutyCase& c : cases) {
    SCOPED_TRACE(c.maxDuty);
    host_.maxDuty = c.maxDuty;
    host_.dutyWrites.clear();
    host_.progress.clear();
    ScanProgressThread thread(host_);
    ASSERT_TRUE(thread.Run());

    std::vector<int> expected = {c.maxDuty};
    expected.insert(expected.end(), c.pointDuties.begin(), c.pointDuties.end());
    expected.push_back(c.maxDuty);
    EXPECT_EQ(DutiesWritten(kCpuCtrl), expected);
    EXPECT_EQ(DutiesWritten(kSysCtrl), expected);
    ASSERT_EQ(host_.progress.size(), 38u);
    EXPECT_EQ(host_.progress.front(), 0);
    EXPECT_EQ(host_.progress.back(), c.lastPercent);
    EXPECT_EQ(host_.stored.dutyStepScale, c.maxDuty == 127 ? 1 : 2);
  }
}

TEST_F(CalibrationTest, StoresBothTablesSortedWithTheirCeilings) {
  cpuFan_ = {.base = 1000, .perDuty = 40, .glitchDuty = 99};  // 6080 RPM at full duty
  sysFan_ = {.base = 500, .perDuty = 30};                     // 4310 RPM at full duty
  host_.state.MinScanCpuFanRpm = 0;  // the CPU fan goes on below its last trusted point
  ScanProgressThread thread(host_);
  ASSERT_TRUE(thread.Run());

  const CalibrationResult& stored = host_.stored;
  EXPECT_EQ(stored.cpuFanRpmCeiling, 6880);
  EXPECT_EQ(stored.sysFanRpmCeiling, 5110);
  // CPU: zeros up to duty 24 (2000 RPM and less) and the glitch at duty 99, sorted low.
  const RpmTable cpu = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                        0,    0,    0,    0,    0,    2080, 2200, 2320, 2440, 2560, 2680, 2880, 3080,
                        3280, 3480, 3680, 3880, 4080, 4280, 4480, 4680, 5240, 5520, 5800, 6080};
  // System: trusted from duty 52 up; 1910 RPM at duty 47 marks it stopped.
  const RpmTable sys = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    2060, 2210,
                        2360, 2510, 2660, 2810, 2960, 3110, 3260, 3470, 3680, 3890, 4100, 4310};
  EXPECT_EQ(stored.cpuFanRpmTable, cpu);
  EXPECT_EQ(stored.sysFanRpmTable, sys);
  EXPECT_FALSE(thread.CpuFanStopped);
  EXPECT_TRUE(thread.SysFanStopped);
}

TEST_F(CalibrationTest, RunsOnItsThreadWithWindowStepsOnTheUiThreadAndEndsInOrder) {
  ScanProgressThread thread(host_);
  thread.Resume();
  thread.WaitFor();  // serves the window steps meanwhile

  EXPECT_EQ(host_.stepsOffUiThread, 0);
  const std::vector<std::string> calls = host_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"show progress", "duty1=127", "duty2=127"}));
  const auto close = std::ranges::find(calls, "close progress");
  EXPECT_EQ(std::vector<std::string>(close, calls.end()),
            (std::vector<std::string>{"close progress", "duty1=127", "duty2=127", "store", "release", "default mode",
                                      "write Nor_BalCpuFanRPM=2000", "write Nor_BalSysFanRPM=2000",
                                      "write Fuz_HiBalCpuFanRPM=2000", "write Fuz_HiBalSysFanRPM=2000"}));
  EXPECT_EQ(std::ranges::count(calls, "store"), 1);
  EXPECT_EQ(host_.progress.size(), 38u);
}

struct FanLimitCase {
  const char* name;
  int cpuStopDuty, sysStopDuty, minCpuDuty, minSysDuty;
  // Expected per fan: lowest duty written, speed readings, points turning, stopped.
  int cpuLowest, sysLowest;
  long cpuReads, sysReads;
  long cpuTurning, sysTurning;
  bool cpuStopped, sysStopped;
};

TEST_F(CalibrationTest, EachFanStopsOnItsOwnWhenItHasItsOwnControl) {
  // 2 readings at full duty, then 3 per point measured.
  const FanLimitCase cases[] = {
      {"CPU fan stops below duty 40", 40, 0, 0, 0, 39, 0, 2 + 3 * 17, 2 + 3 * 38, 16, 38, true, false},
      {"system fan stops below duty 40, still read", 0, 40, 0, 0, 0, 39, 2 + 3 * 38, 2 + 3 * 38, 38, 16, false, true},
      {"CPU minimum duty 30", 0, 0, 30, 0, 30, 0, 2 + 3 * 20, 2 + 3 * 38, 20, 38, true, false},
      {"system minimum duty 50", 0, 0, 0, 50, 0, 52, 2 + 3 * 38, 2 + 3 * 14, 38, 14, false, true},
  };
  for (const FanLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.dutyWrites.clear();
    reads_.clear();
    cpuFan_.stopDuty = c.cpuStopDuty;
    sysFan_.stopDuty = c.sysStopDuty;
    host_.state.MinCpuFanCtrl = c.minCpuDuty;
    host_.state.MinSysFanCtrl = c.minSysDuty;
    ScanProgressThread thread(host_);
    ASSERT_TRUE(thread.Run());

    EXPECT_EQ(LowestDutyWritten(kCpuCtrl), c.cpuLowest);
    EXPECT_EQ(LowestDutyWritten(kSysCtrl), c.sysLowest);
    EXPECT_EQ(ReadCount(kCpuSpeed), c.cpuReads);
    EXPECT_EQ(ReadCount(kSysSpeed), c.sysReads);
    EXPECT_EQ(Turning(host_.stored.cpuFanRpmTable), c.cpuTurning);
    EXPECT_EQ(Turning(host_.stored.sysFanRpmTable), c.sysTurning);
    EXPECT_EQ(thread.CpuFanStopped, c.cpuStopped);
    EXPECT_EQ(thread.SysFanStopped, c.sysStopped);
  }
}

struct SharedControlCase {
  const char* name;
  bool cpuScatter, sysScatter;
  int cpuStopDuty;
  long turning;  // points turning, the same in both tables
  bool stopped;  // both fans, together
};

TEST_F(CalibrationTest, FansOnOneControlAreTrustedAndStoppedTogether) {
  const SharedControlCase cases[] = {
      {"CPU readings scatter, system steady", true, false, 0, 38, false},
      {"system readings scatter, CPU steady", false, true, 0, 38, false},
      {"both scatter", true, true, 0, 0, true},
      {"CPU fan stops below duty 40", false, false, 40, 16, true},
  };
  host_.channels = kSharedControl;
  for (const SharedControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.dutyWrites.clear();
    cpuReadings_ = sysReadings_ = 0;
    cpuFan_ = {.stopDuty = c.cpuStopDuty, .scatter = c.cpuScatter};
    sysFan_ = {.scatter = c.sysScatter};
    ScanProgressThread thread(host_);
    ASSERT_TRUE(thread.Run());

    EXPECT_EQ(Turning(host_.stored.cpuFanRpmTable), c.turning);
    EXPECT_EQ(Turning(host_.stored.sysFanRpmTable), c.turning);
    EXPECT_EQ(thread.CpuFanStopped, c.stopped);
    EXPECT_EQ(thread.SysFanStopped, c.stopped);
  }
}

TEST_F(CalibrationTest, AOneFanBoardMeasuresItsFanAsABoardWithBoth) {
  host_.channels = kOneFan;
  cpuFan_ = {.base = 2500, .perDuty = 30, .stopDuty = 40};
  ScanProgressThread thread(host_);
  ASSERT_TRUE(thread.Run());

  const CalibrationResult& stored = host_.stored;
  EXPECT_EQ(stored.cpuFanRpmCeiling, 2500 + 30 * 127 + 800);
  EXPECT_EQ(stored.sysFanRpmCeiling, 800);
  // 2500 + 30 x duty at the points from duty 42 up; 0 at duty 39 stopped the fan.
  const RpmTable cpu = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    3760, 3910, 4060, 4210,
                        4360, 4510, 4660, 4810, 4960, 5110, 5260, 5470, 5680, 5890, 6100, 6310};
  EXPECT_EQ(stored.cpuFanRpmTable, cpu);
  EXPECT_EQ(stored.sysFanRpmTable, RpmTable{});
  EXPECT_EQ(LowestDutyWritten(kCpuCtrl), 39);
}

// What one calibration left: points turning per fan, the stopped flags, the
// lowest duty written to each control (-1: none written).
struct Outcome {
  long cpuTurning, sysTurning;
  bool cpuStopped, sysStopped;
  int cpuLowest, sysLowest;
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "turning " << o.cpuTurning << "/" << o.sysTurning << ", stopped " << o.cpuStopped << "/" << o.sysStopped
       << ", lowest duty " << o.cpuLowest << "/" << o.sysLowest;
}

struct TachometerCase {
  const char* name;
  BoardChannels channels;
  int cpuStopDuty, sysStopDuty;
  Outcome expected;
};

// A fan without a tachometer keeps a table of zeros and neither trusts nor stops
// the other fan's points; with both tachometers a shared control stops with
// either fan.
TEST_F(CalibrationTest, AFanWithoutTachometerHasNoSayInTheOthersPoints) {
  const TachometerCase cases[] = {
      {"shared, both, CPU fan stops below 40", kSharedControl, 40, 0, {16, 16, true, true, 39, -1}},
      {"shared, both, system fan stops below 40", kSharedControl, 0, 40, {16, 16, true, true, 39, -1}},
      {"shared, CPU only, turning to the end", kOneFan, 0, 0, {38, 0, false, false, 0, -1}},
      {"shared, CPU only, stops below 40", kOneFan, 40, 0, {16, 0, true, true, 39, -1}},
      {"shared, system only, turning to the end", kSharedNoCpuTach, 0, 0, {0, 38, false, false, 0, -1}},
      {"shared, system only, stops below 40", kSharedNoCpuTach, 0, 40, {0, 16, true, true, 39, -1}},
      {"shared, neither", kSharedNoTach, 0, 0, {0, 0, true, true, 127, -1}},
      {"own controls, CPU only, stops below 40", kOwnNoSysTach, 40, 0, {16, 0, true, true, 39, 127}},
      {"own controls, system only, stops below 40", kOwnNoCpuTach, 0, 40, {0, 16, true, true, 127, 39}},
  };
  for (const TachometerCase& c : cases) {
    host_.channels = c.channels;
    host_.dutyWrites.clear();
    reads_.clear();
    cpuFan_ = {.stopDuty = c.cpuStopDuty};
    sysFan_ = {.stopDuty = c.sysStopDuty};
    ScanProgressThread thread(host_);
    ASSERT_TRUE(thread.Run()) << c.name;

    const Outcome outcome{Turning(host_.stored.cpuFanRpmTable), Turning(host_.stored.sysFanRpmTable),
                          thread.CpuFanStopped,                 thread.SysFanStopped,
                          LowestDutyWritten(kCpuCtrl),          LowestDutyWritten(kSysCtrl)};
    EXPECT_EQ(outcome, c.expected) << c.name;
    EXPECT_EQ(ReadCount(0), 0) << c.name;  // a missing tachometer is never asked
  }
}

TEST_F(CalibrationTest, ReadingsFollowTheSettlingAndReadingPauses) {
  using Reads = std::vector<std::pair<std::int64_t, int>>;
  // Full duty settles 7 s; system fan, then CPU fan, read twice 500 ms apart.
  const Reads fullSpeed = {{7000, kSysSpeed}, {7500, kSysSpeed}, {8000, kCpuSpeed}, {8500, kCpuSpeed}};
  const std::pair<BoardChannels, Reads> cases[] = {
      // Each fan three times 500 ms apart, one after the other; next point 1 s later.
      {kOwnControls,
       {{9500, kCpuSpeed}, {10000, kCpuSpeed}, {10500, kCpuSpeed}, {10500, kSysSpeed}, {11000, kSysSpeed},
        {11500, kSysSpeed}, {12500, kCpuSpeed}}},
      // Both fans in turn, three pairs 200 ms apart.
      {kSharedControl,
       {{9500, kCpuSpeed}, {9500, kSysSpeed}, {9700, kCpuSpeed}, {9700, kSysSpeed}, {9900, kCpuSpeed},
        {9900, kSysSpeed}, {10900, kCpuSpeed}}},
  };
  for (const auto& [channels, firstPoint] : cases) {
    SCOPED_TRACE(channels.SYSFanCtrl);
    reads_.clear();
    host_.channels = channels;
    const std::int64_t start = clock_.NowMs();
    ScanProgressThread thread(host_);
    ASSERT_TRUE(thread.Run());

    Reads expected = fullSpeed;
    expected.insert(expected.end(), firstPoint.begin(), firstPoint.end());
    ASSERT_GE(reads_.size(), expected.size());
    Reads first(reads_.begin(), reads_.begin() + static_cast<long>(expected.size()));
    for (auto& read : first) read.first -= start;
    EXPECT_EQ(first, expected);
  }
}

// The sampling thread, which keeps the helper's control lease, is paused for
// the whole calibration. Both fans stop early, so most points write nothing,
// and on a kernel board the speed readings reach no helper: the calibration
// itself must keep the lease, from its start to its end, and never let 4 s
// pass (the helper ends it after 10 s of silence, 7 s of which go to the
// spin-up at full duty).
TEST_F(CalibrationTest, KeepsTheControlLeaseThroughEveryWait) {
  cpuFan_.stopDuty = 110;
  sysFan_.stopDuty = 110;
  const std::int64_t start = clock_.NowMs();
  ScanProgressThread thread(host_);
  ASSERT_TRUE(thread.Run());
  const std::int64_t end = clock_.NowMs();
  ASSERT_GT(end - start, 60'000);
  ASSERT_FALSE(host_.controlKeptMs.empty());
  EXPECT_EQ(host_.controlKeptMs.front(), start);
  std::vector<std::int64_t> times = host_.controlKeptMs;
  times.push_back(end);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 4000) << i;
}

TEST_F(CalibrationTest, TerminatedMidWayStoresNothingAndLeavesTheFansAtFullDuty) {
  ScanProgressThread thread(host_);
  host_.fanRpm = [this, &thread](int channel) {
    if (LastDuty(kCpuCtrl) == 99) thread.Terminate();  // the program ends at the fifth point
    return Reading(channel);
  };
  EXPECT_FALSE(thread.Run());

  EXPECT_TRUE(Called("show progress"));
  EXPECT_TRUE(Called("close progress"));
  for (const char* call : {"store", "release", "default mode", "write Nor_BalCpuFanRPM=2000"}) {
    EXPECT_FALSE(Called(call)) << call;
  }
  EXPECT_EQ(LowestDutyWritten(kCpuCtrl), 99);  // no point after the fifth
  ASSERT_GE(host_.dutyWrites.size(), 2u);
  EXPECT_EQ(std::vector(host_.dutyWrites.end() - 2, host_.dutyWrites.end()),
            (std::vector<std::pair<int, int>>{{kCpuCtrl, 127}, {kSysCtrl, 127}}));
}

TEST_F(CalibrationTest, WithoutFanOutputsOnlyTheThreadsAreReleased) {
  host_.maxDuty = 0;
  ScanProgressThread thread(host_);
  EXPECT_FALSE(thread.Run());
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"release"});
}

}  // namespace
}  // namespace corvane
