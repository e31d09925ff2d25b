// The sampling thread's cycle against a scripted main window, on a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "hw/channel/Clock.h"

namespace corvane {
namespace {

class FakeHost final : public SamplingHost {
 public:
  std::atomic<int> shown{0};
  std::atomic<int> mode{0};
  std::atomic<bool> autoMode{false};
  std::vector<bool> fuzzyApplied;
  std::vector<std::string> calls;  // board traffic, in order
  BoardChannels channels{2, 2, 1, 2, 1};

  std::vector<std::int64_t> controlKeptMs;  // program clock
  void KeepControl() override { controlKeptMs.push_back(CurrentClock().NowMs()); }
  double MeasureCpuClockMhz() override {
    Note("clock");
    while (!clockDone) std::this_thread::yield();
    return 2800.0;
  }
  std::atomic<bool> clockDone{true};
  std::unique_ptr<ReadAhead> ReadSampleAhead() override { return Note("ahead"), nullptr; }
  int ReadFanDuty(int channel, int) override { return Note("duty" + std::to_string(channel)), 64; }
  int ReadFanRpm(int channel) override {
    Note("rpm" + std::to_string(channel));
    while (channel == channels.CPUFan && !cpuRpmDone) std::this_thread::yield();
    return channel == channels.CPUFan && cpuFanStalled ? 0 : 1000 * channel;
  }
  std::atomic<bool> cpuFanStalled{false};
  std::atomic<bool> cpuRpmDone{true};
  double ReadCpuTemperature(int channel) override { return Note("temp" + std::to_string(channel)), 41.5; }
  bool ReadThrottlePercent(double&) override { return false; }
  const BoardChannels& Channels() const override { return channels; }
  bool AutoModeActive() const override { return autoMode; }
  int ModeCode() const override { return mode; }
  int CorrectFanRpm(Fan, int rpm, int) override { return rpm; }
  void RecoverStalledFan(Fan fan) override { Note(fan == Fan::kCpu ? "recover cpu" : "recover sys"); }
  void ApplyFuzzyLevel(bool high) override { fuzzyApplied.push_back(high); }
  void ShowSample() override { ++shown; }

  std::size_t CallCount() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  void Note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::mutex mutex;
};

// A load that the test sets before each cycle.
class FixedLoad final : public CpuTimesSource {
 public:
  std::atomic<int> load{0};
  bool Read(CpuTimes& times) override {
    times.processors = 1;
    times.timeSeconds = ++seconds;
    idle += 1.0 - load / 100.0;
    times.idleSeconds = idle;
    return true;
  }
  double seconds = 0.0, idle = 1.0;
};

class HwMonitorThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandOff::SetUiThread();
    SetCurrentClock(&clock_);
  }
  void TearDown() override {
    clock_.Release();
    SetCurrentClock(nullptr);
  }
  // Lets the thread run until it has shown `count` samples, serving hand-offs.
  void RunUntilShown(int count) {
    while (host_.shown < count) {
      HandOff::RunPending();
      if (clock_.Sleepers() > 0) clock_.Advance(std::chrono::milliseconds(10));
      std::this_thread::yield();
    }
  }
  VirtualClock clock_{VirtualClock::Mode::kManual};
  FakeHost host_;
  FixedLoad load_;
};

TEST_F(HwMonitorThreadTest, OneCycleReadsTheBoardInOrder) {
  HwMonitorThread thread(host_, load_);
  host_.autoMode = true;
  thread.Resume();
  RunUntilShown(1);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  const std::vector<std::string> first(host_.calls.begin(), host_.calls.begin() + 9);
  EXPECT_EQ(first, (std::vector<std::string>{"clock", "ahead", "temp2", "duty1", "rpm1", "duty2", "rpm2", "duty2",
                                             "duty1"}));
  EXPECT_EQ(thread.CpuFanRpm, 1000);
  EXPECT_EQ(thread.SysFanRpm, 2000);
  EXPECT_EQ(thread.CpuTemperature, 41.5);
  EXPECT_EQ(thread.CpuClockMhz, 2800.0);
  EXPECT_EQ(thread.SysFanDuty, 64);
}

// The helper ends the control lease of a program silent for 10 s: the first
// cycle says the program is there, and then a cycle (about 1.5 s) every 4 s,
// so the lease is renewed well within its 10 s but not at every sample.
TEST_F(HwMonitorThreadTest, TheControlLeaseIsKeptEveryFourSecondsFromTheFirstCycle) {
  HwMonitorThread thread(host_, load_);
  thread.Resume();
  RunUntilShown(10);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  const std::vector<std::int64_t> kept = host_.controlKeptMs;
  ASSERT_GE(kept.size(), 3u);
  EXPECT_LT(static_cast<int>(kept.size()), host_.shown.load());
  EXPECT_EQ(kept.front(), 0) << "before the first sample";
  for (std::size_t i = 1; i < kept.size(); ++i) {
    EXPECT_GE(kept[i] - kept[i - 1], 4000) << i;
    EXPECT_LT(kept[i] - kept[i - 1], 6000) << i;
  }
}

TEST_F(HwMonitorThreadTest, FuzzyLevelSwitchesWithHysteresis) {
  host_.mode = 3;
  HwMonitorThread thread(host_, load_);
  thread.Resume();
  RunUntilShown(1);  // baseline cycle: load not known yet
  for (const int load : {79, 80, 79, 70, 69, 79}) {
    load_.load = load;
    RunUntilShown(host_.shown + 1);
  }
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  EXPECT_EQ(host_.fuzzyApplied, (std::vector<bool>{true, false}));
  EXPECT_FALSE(thread.FuzzyHigh);
}

TEST_F(HwMonitorThreadTest, AFanReadingZeroTooLongInAutoModeIsRecoveredOnce) {
  HwMonitorThread thread(host_, load_);
  host_.cpuFanStalled = true;
  thread.Resume();
  RunUntilShown(5);  // Auto Mode off: nothing is counted
  EXPECT_EQ(thread.CpuFanStallCount, 0);
  host_.autoMode = true;
  RunUntilShown(host_.shown + 10);
  host_.cpuFanStalled = false;  // one reading in between restarts the count
  RunUntilShown(host_.shown + 1);
  EXPECT_EQ(thread.CpuFanStallCount, 0);
  host_.cpuFanStalled = true;
  RunUntilShown(host_.shown + HwMonitorThread::kStallReadings);
  EXPECT_EQ(thread.CpuFanStallCount, HwMonitorThread::kStallReadings);
  RunUntilShown(host_.shown + 1);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  const auto recovered = std::count(host_.calls.begin(), host_.calls.end(), "recover cpu");
  EXPECT_EQ(recovered, 1);
  EXPECT_EQ(thread.CpuFanStallCount, 0);
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "recover sys"), 0);
}

// A fan without a tachometer reads 0 in every sample and is no stalled fan to
// restart (a board with one fan; here neither has one).
TEST_F(HwMonitorThreadTest, AFanWithoutTachometerIsNeverTakenForStalled) {
  host_.channels = {.SYSFan = 0, .SYSFanCtrl = 2, .CPUFan = 0, .CPUTemp = 2, .CPUFanCtrl = 1};
  host_.autoMode = true;
  HwMonitorThread thread(host_, load_);
  thread.Resume();
  RunUntilShown(2 * HwMonitorThread::kStallReadings + 2);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  for (const char* recovery : {"recover cpu", "recover sys"})
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), recovery), 0) << recovery;
  EXPECT_EQ(thread.CpuFanStallCount, 0);
  EXPECT_EQ(thread.SysFanStallCount, 0);
}

TEST_F(HwMonitorThreadTest, APauseDuringTheClockMeasurementTakesEffectRightAfterIt) {
  HwMonitorThread thread(host_, load_);
  host_.clockDone = false;
  thread.Resume();
  while (host_.CallCount() < 1) std::this_thread::yield();
  thread.SuspendAndWait();  // the measurement touches no device: no need to wait for it
  host_.clockDone = true;
  while (!thread.HeldAtPause()) std::this_thread::yield();
  EXPECT_EQ(host_.CallCount(), 1u);  // stopped before reading the fans
  thread.Resume();
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
}

// Whoever held the thread at a pause between the fans' readings may have
// changed the fans (a calibration, a mode): what was read ahead is read again.
TEST_F(HwMonitorThreadTest, APauseBetweenTheFansReadsTheirRegistersAheadAgain) {
  HwMonitorThread thread(host_, load_);
  host_.cpuRpmDone = false;
  thread.Resume();
  while (host_.CallCount() < 5) std::this_thread::yield();  // inside the CPU fan's speed reading
  thread.Suspend();
  host_.cpuRpmDone = true;
  while (!thread.HeldAtPause()) std::this_thread::yield();
  thread.Resume();
  RunUntilShown(1);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  const std::vector<std::string> first(host_.calls.begin(), host_.calls.begin() + 8);
  EXPECT_EQ(first, (std::vector<std::string>{"clock", "ahead", "temp2", "duty1", "rpm1", "ahead", "duty2", "rpm2"}));
}

TEST_F(HwMonitorThreadTest, NoFuzzySwitchingOutsideFuzzyMode) {
  host_.mode = 2;
  HwMonitorThread thread(host_, load_);
  load_.load = 95;
  thread.Resume();
  RunUntilShown(3);
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();
  EXPECT_TRUE(host_.fuzzyApplied.empty());
  EXPECT_EQ(thread.CpuUsagePercent, 95);
}

TEST_F(HwMonitorThreadTest, TerminateWhileAHandOffIsPendingDoesNotDeadlock) {
  HwMonitorThread thread(host_, load_);
  thread.Resume();
  // Let the cycle's read-ahead and six board reads happen, without serving its hand-off.
  while (host_.CallCount() < 7) {
    if (clock_.Sleepers() > 0) clock_.Advance(std::chrono::milliseconds(10));
    std::this_thread::yield();
  }
  thread.Terminate();
  clock_.Release();
  thread.WaitFor();  // serves the pending hand-off, so the cycle can finish
  EXPECT_EQ(host_.shown, 1);
}

}  // namespace
}  // namespace corvane
