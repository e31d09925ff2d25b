// The balance check against a scripted main window, on a clock that advances
// by itself whenever something sleeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/CheckBalancedThread.h"
#include "hw/channel/Clock.h"
#include "tests/support/FakeEngineHost.h"

namespace corvane {
namespace {

// Drives CheckBalancedThread against a fake host and checks when it measures the fans, which
// readings it accepts and what it stores. Most tests call Cycle directly, one call standing for
// one second, and then look at the host's call log, state and settings. The last one runs the real
// thread. The channel numbers are arbitrary but distinct, so the readings of the two fans cannot
// be mixed up.
constexpr int kCpuFan = 1;
constexpr int kCpuTemp = 2;
constexpr int kSysFan = 3;

// Starts out with each qualifying condition met: automatic mode on, CPU usage at 90 and the
// temperature above the set point of 50. A test then spoils the one condition it is about.
class BalanceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentClock(&clock_);
    host_.channels = BoardChannels{.SYSFan = kSysFan, .SYSFanCtrl = 0, .CPUFan = kCpuFan, .CPUTemp = kCpuTemp,
                                   .CPUFanCtrl = 0};
    host_.state.AutoModeActive = true;
    host_.state.StandardTemp = 50.0;
    host_.state.BalCpuFanRpm = 2600;  // as the mode read them from the settings
    host_.state.BalSysFanRpm = 2400;
    host_.cpuUsage = 90;
    host_.temperature = [](int) { return 57.0; };
    host_.fanRpm = [this](int channel) {
      std::deque<int>& queue = readings_[channel];
      // Popping from an empty deque is undefined, so a fan without a script reads a steady 3000,
      // which also counts as three agreeing readings.
      if (queue.empty()) return 3000;
      const int rpm = queue.front();
      queue.pop_front();
      return rpm;
    };
  }
  // Clears the global pointer while clock_ still exists, as the fixture's members are destroyed
  // after TearDown.
  void TearDown() override { SetCurrentClock(nullptr); }

  // The cycle on the 31st qualifying second, with `previous` recorded at the
  // last check and the CPU at `now` degrees.
  void RunCheck(double previous, double now) {
    thread_.PrevTemp = previous;
    // Puts the count where 30 qualifying cycles would have left it, so the single Cycle below is
    // the one that checks.
    thread_.QualifyCount = CheckBalancedThread::kQualifySeconds;
    host_.temperature = [now](int) { return now; };
    thread_.Cycle();
  }
  bool FansRead() {
    const std::vector<std::string> calls = host_.Calls();
    return std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("rpm"); });
  }
  // The value stored under `key`, "-" when none.
  std::string Stored(const char* key) {
    const auto it = host_.settings.find(key);
    return it == host_.settings.end() ? "-" : it->second;
  }
  bool TemperatureRead() {
    const std::vector<std::string> calls = host_.Calls();
    return std::find(calls.begin(), calls.end(), "temp" + std::to_string(kCpuTemp)) != calls.end();
  }

  VirtualClock clock_{VirtualClock::Mode::kAutoAdvance};
  std::map<int, std::deque<int>> readings_;  // per fan channel, served in order
  testing::FakeEngineHost host_;
  // Built from host_, so it has to be declared after it.
  CheckBalancedThread thread_{host_};
};

TEST_F(BalanceCheckTest, ChecksOnTheThirtyFirstQualifyingSecondOnly) {
  for (int second = 0; second < 30; ++second) thread_.Cycle();
  EXPECT_EQ(thread_.QualifyCount, 30);
  // One cycle that does not qualify throws the whole count away, from 30 back to 0, rather than
  // pausing it.
  host_.cpuUsage = 80;  // not above the limit
  thread_.Cycle();
  EXPECT_EQ(thread_.QualifyCount, 0);
  EXPECT_FALSE(TemperatureRead());

  host_.cpuUsage = 81;
  for (int second = 0; second < 30; ++second) thread_.Cycle();
  // Leaving automatic mode resets the count in the same way, even on the cycle that would have
  // checked.
  host_.state.AutoModeActive = false;
  thread_.Cycle();
  EXPECT_EQ(thread_.QualifyCount, 0);
  EXPECT_FALSE(TemperatureRead());

  host_.state.AutoModeActive = true;
  for (int second = 0; second < 30; ++second) thread_.Cycle();
  EXPECT_FALSE(TemperatureRead());
  thread_.Cycle();
  EXPECT_TRUE(TemperatureRead());
  EXPECT_EQ(thread_.CurTemp, 57.0);
  EXPECT_EQ(thread_.PrevTemp, 57.0);
  EXPECT_EQ(thread_.QualifyCount, 0);
  EXPECT_FALSE(FansRead());  // the first check only records the temperature
}

TEST_F(BalanceCheckTest, MeasuresOnlyWhenSteadyOnWholeDegreesAboveTheSetPoint) {
  struct Case {
    double previous, now;
    bool measured;
  };
  // Steady means that the whole degrees differ by at most 1: 57.9 and 56.0 give 57 and 56 and
  // pass, while 58.0 and 56.9 give 58 and 56 and do not. Both temperatures must also lie above
  // 50.0, and there the fraction counts: 50.1 passes although its whole degree is 50.
  const std::vector<Case> cases{
      {55.9, 57.0, false},  // 55 and 57
      {56.9, 57.0, true},   // 56 and 57
      {57.9, 56.0, true},
      {58.0, 56.9, false},
      {50.0, 50.5, false},  // the previous check was not above the set point
      {50.5, 50.0, false},
      {50.1, 51.9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.previous << " then " << c.now);
    host_.calls.clear();
    RunCheck(c.previous, c.now);
    EXPECT_EQ(FansRead(), c.measured);
    EXPECT_EQ(thread_.PrevTemp, c.now);
    EXPECT_EQ(thread_.QualifyCount, 0);
  }
}

TEST_F(BalanceCheckTest, TakesTheFirstOfThreeAgreeingReadingsPerFan) {
  struct Case {
    std::deque<int> cpu, sys;
    int cpuBalance, sysBalance;
    const char* cpuStored;  // "-": not written
    const char* sysStored;
  };
  // Three readings agree when they lie less than 1000 apart and stay below 10000. So 2500, 3499,
  // 3000 is accepted with a spread of 999, and the first reading is taken, not the middle one. A
  // refused set leaves that fan's old balance, 2600 or 2400, and writes nothing, without affecting
  // the other fan.
  const std::vector<Case> cases{
      {{2500, 3400, 2600}, {2100, 2200, 2000}, 2500, 2100, "2500", "2100"},
      {{9990, 9995, 10000}, {2100, 2200, 2000}, 2600, 2100, "-", "2100"},  // 10000 is not below 10000
      {{2500, 2600, 3500}, {2500, 3499, 3000}, 2600, 2500, "-", "2500"},   // 1000 apart is too far
      {{3000, 3000, 3000}, {1500, 2600, 2000}, 3000, 2400, "3000", "-"},
      {{0, 0, 0}, {0, 0, 0}, 0, 0, "0", "0"},  // a fan that stands still
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cpu[0] << "/" << c.cpu[1] << "/" << c.cpu[2]);
    // An accepted round overwrites the balance, so without this the second row would find 2500
    // where it expects the untouched 2600.
    host_.state.BalCpuFanRpm = 2600;
    host_.state.BalSysFanRpm = 2400;
    host_.settings.clear();
    readings_ = {{kCpuFan, c.cpu}, {kSysFan, c.sys}};
    const std::int64_t start = clock_.NowMs();
    RunCheck(56.5, 57.0);
    EXPECT_EQ(clock_.NowMs() - start, 800);  // two gaps of 200 ms per fan
    // Both scripts are used up in every row, so a refused CPU fan does not keep the system fan
    // from being read.
    EXPECT_TRUE(readings_[kCpuFan].empty() && readings_[kSysFan].empty());
    EXPECT_EQ(host_.state.BalCpuFanRpm, c.cpuBalance);
    EXPECT_EQ(host_.state.BalSysFanRpm, c.sysBalance);
    EXPECT_EQ(Stored("Nor_BalCpuFanRPM"), c.cpuStored);
    EXPECT_EQ(Stored("Nor_BalSysFanRPM"), c.sysStored);
  }
}

TEST_F(BalanceCheckTest, StoresOnlyForNormalAndFuzzyHigh) {
  struct Case {
    int modeCode;
    std::map<std::string, std::string, std::less<>> written;
  };
  const std::vector<Case> cases{
      {0, {{"Nor_BalCpuFanRPM", "3100"}, {"Nor_BalSysFanRPM", "2700"}}},
      {4, {{"Fuz_HiBalCpuFanRPM", "3100"}, {"Fuz_HiBalSysFanRPM", "2700"}}},
      {1, {}},  // Quiet
      {3, {}},  // Fuzzy, low level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeCode);
    host_.state.ModeCode = c.modeCode;
    host_.state.BalCpuFanRpm = 2600;
    host_.settings.clear();
    readings_ = {{kCpuFan, {3100, 3150, 3050}}, {kSysFan, {2700, 2650, 2750}}};
    RunCheck(57.0, 57.0);
    // The balance in memory changes in all four modes; the mode code decides only whether it is
    // written to the settings.
    EXPECT_EQ(host_.state.BalCpuFanRpm, 3100);
    EXPECT_EQ(host_.state.BalSysFanRpm, 2700);
    EXPECT_EQ(host_.settings, c.written);
  }
}

TEST_F(BalanceCheckTest, BalanceDifferenceIsFixedAtTheFirstSteadyCheck) {
  RunCheck(0.0, 57.0);  // the first check after start: nothing to compare with
  EXPECT_EQ(thread_.BalDiff, 0);

  // Readings 2000 apart are refused for both fans, so the difference has to come from the values
  // set up at the start.
  readings_ = {{kCpuFan, {2000, 4000, 6000}}, {kSysFan, {2000, 4000, 6000}}};
  RunCheck(57.0, 57.0);
  EXPECT_EQ(thread_.BalDiff, 200);  // the mode's 2600 - 2400: no reading was accepted

  readings_ = {{kCpuFan, {3500, 3500, 3500}}, {kSysFan, {2500, 2500, 2500}}};
  RunCheck(57.0, 57.0);
  EXPECT_EQ(host_.state.BalCpuFanRpm - host_.state.BalSysFanRpm, 1000);
  // The balances now differ by 1000, yet the difference recorded at the earlier check stays.
  EXPECT_EQ(thread_.BalDiff, 200);
}

TEST_F(BalanceCheckTest, RunningThreadChecksOnceAQualifyingHalfMinuteHasPassed) {
  // Written by the running thread and read by the test, hence atomic. It starts at -1 because 0 is
  // a valid time on the clock.
  std::atomic<std::int64_t> firstCheckMs{-1};
  host_.temperature = [&](int) {
    std::int64_t none = -1;
    // Stores the time only while the value is still -1, so later checks cannot replace the first.
    // A failed exchange overwrites none, which is why it is set afresh on each call.
    firstCheckMs.compare_exchange_strong(none, clock_.NowMs());
    return 57.0;
  };
  thread_.Resume();
  while (firstCheckMs < 0) std::this_thread::yield();
  thread_.Terminate();
  // The thread must have ended before the test returns, since its temperature callback refers to
  // the local firstCheckMs.
  thread_.WaitFor();
  // The first cycle runs at 0 ms and the 31st therefore at 30000 ms.
  EXPECT_EQ(firstCheckMs, 30 * 1000);  // one cycle a second, the 31st checks
}

}  // namespace
}  // namespace corvane
