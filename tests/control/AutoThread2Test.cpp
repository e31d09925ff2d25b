// The automatic fan control's law and the two temperature protections, one
// cycle at a time against a scripted main window.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "tests/support/FakeEngineHost.h"

namespace corvane {
namespace {

class AutoThread2Test : public ::testing::Test {
 protected:
  AutoThread2Test() {
    host_.dutyForRpm = [this](Fan fan, int rpm) {
      (fan == Fan::kCpu ? cpuTargets_ : sysTargets_).push_back(rpm);
      return 50;
    };
    host_.state.AutoModeActive = true;
    host_.state.StandardTemp = 50.0;
  }
  void CycleAt(AutoThread2& thread, double t) {
    host_.temperature = [t](int) { return t; };
    thread.Cycle();
  }

  testing::FakeEngineHost host_;
  std::vector<int> cpuTargets_, sysTargets_;
};

TEST_F(AutoThread2Test, TargetsFollowTheDistanceToTheSetPoint) {
  struct Case {
    double t;
    int usage, balCpu, balSys;
    int cpu, sys;
    int balSysAfter;
  };
  const Case cases[] = {
      {50.0, 10, 0, 0, 2000, 2000, 0},      // at the set point
      {55.0, 10, 0, 0, 3000, 2750, 0},
      {38.0, 10, 0, 0, -400, 200, 0},       // below: the table gives the minimum duty
      {50.5, 10, 0, 0, 2100, 2075, 0},
      {49.25, 10, 0, 0, 1850, 1887, 0},     // 1887.5 truncated toward zero
      {50.0, 80, 2600, 2400, 2000, 2000, 2400},  // 80 % is not heavy load
      {51.0, 81, 2600, 2400, 2800, 2750, 2600},  // balance speeds, BalDiff 0
      {51.0, 81, 2600, 0, 2800, 150, 0},    // one balance speed 0: nothing derived
  };
  for (const Case& c : cases) {
    AutoThread2 thread(host_, nullptr);
    host_.cpuUsage = c.usage;
    host_.state.BalCpuFanRpm = c.balCpu;
    host_.state.BalSysFanRpm = c.balSys;
    cpuTargets_.clear();
    sysTargets_.clear();
    CycleAt(thread, c.t);
    EXPECT_EQ(cpuTargets_, std::vector<int>{c.cpu}) << c.t;
    EXPECT_EQ(sysTargets_, std::vector<int>{c.sys}) << c.t;
    EXPECT_EQ(host_.state.BalSysFanRpm, c.balSysAfter) << c.t;
  }
  // The duties go to the control channels.
  EXPECT_EQ(host_.dutyWrites.back(), (std::pair<int, int>{host_.channels.SYSFanCtrl, 50}));
}

// A duty the output already holds is left alone; one it does not is written.
TEST_F(AutoThread2Test, OnlyADutyTheOutputDoesNotHoldIsWritten) {
  AutoThread2 thread(host_, nullptr);
  host_.heldDuties = {{host_.channels.CPUFanCtrl, 50}};
  CycleAt(thread, 50.0);
  EXPECT_EQ(host_.dutyWrites, (std::vector<std::pair<int, int>>{{host_.channels.SYSFanCtrl, 50}}));
  host_.heldDuties.push_back({host_.channels.SYSFanCtrl, 50});
  CycleAt(thread, 50.0);
  EXPECT_EQ(host_.dutyWrites.size(), 1u);
  // The full-fan protection writes whatever the outputs hold.
  CycleAt(thread, 65.0);
  EXPECT_EQ(host_.dutyWrites.size(), 3u);
}

TEST_F(AutoThread2Test, WithoutAutoModeOnlyTheProtectionsRun) {
  AutoThread2 thread(host_, nullptr);
  host_.state.AutoModeActive = false;
  CycleAt(thread, 66.0);
  EXPECT_TRUE(cpuTargets_.empty());
  EXPECT_TRUE(thread.FansFullActive);
}

TEST_F(AutoThread2Test, FullFanProtectionEntersAtTheLimitAndEndsFiveDegreesBelow) {
  AutoThread2 thread(host_, nullptr);
  CycleAt(thread, 64.9);
  EXPECT_FALSE(thread.FansFullActive);
  CycleAt(thread, 65.0);
  EXPECT_TRUE(thread.FansFullActive);
  using Writes = std::vector<std::pair<int, int>>;
  const Writes full = {{host_.channels.CPUFanCtrl, 127}, {host_.channels.SYSFanCtrl, 127}};
  EXPECT_EQ(Writes(host_.dutyWrites.end() - 2, host_.dutyWrites.end()), full);
  EXPECT_EQ(host_.Calls().back(), "sliders full");
  const std::size_t writes = host_.dutyWrites.size();
  CycleAt(thread, 60.0);  // kept; the control law is skipped meanwhile
  EXPECT_TRUE(thread.FansFullActive);
  EXPECT_EQ(host_.dutyWrites.size(), writes);
  CycleAt(thread, 59.9);
  EXPECT_FALSE(thread.FansFullActive);
  EXPECT_EQ(host_.reapplied, 1);
  EXPECT_EQ(host_.Calls().back(), "protection ended");  // after the mode, for the alert
}

TEST_F(AutoThread2Test, DeadlineProtectionAndItsLimitFromTheSettings) {
  host_.settings["DeadlineTemp"] = "60";
  AutoThread2 thread(host_, nullptr);
  EXPECT_EQ(thread.DeadlineTemp, 60.0);
  // Below the full-fan limit the deadline acts alone.
  CycleAt(thread, 60.0);
  EXPECT_TRUE(thread.DeadlineActive);
  EXPECT_FALSE(thread.FansFullActive);
  CycleAt(thread, 65.0);
  EXPECT_TRUE(thread.FansFullActive);
  CycleAt(thread, 55.0);
  EXPECT_TRUE(thread.DeadlineActive);
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "deadline"), 1);
  CycleAt(thread, 54.9);
  EXPECT_FALSE(thread.DeadlineActive);
}

TEST_F(AutoThread2Test, AModeButtonEndsBothAndTheyEnterAgainNextCycle) {
  AutoThread2 thread(host_, nullptr);
  CycleAt(thread, 72.0);
  ASSERT_TRUE(thread.FansFullActive && thread.DeadlineActive);
  thread.ClearProtections();
  EXPECT_FALSE(thread.FansFullActive || thread.DeadlineActive);
  CycleAt(thread, 72.0);
  EXPECT_TRUE(thread.FansFullActive && thread.DeadlineActive);
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "deadline"), 2);
}

TEST_F(AutoThread2Test, TheBalanceCheckIsHeldWhileAProtectionIsOn) {
  CheckBalancedThread balance(host_);
  balance.Resume();
  AutoThread2 thread(host_, &balance);
  CycleAt(thread, 65.0);
  EXPECT_TRUE(balance.Suspended());
  CycleAt(thread, 70.0);  // a second protection holds it no further
  host_.reapplied = 0;
  CycleAt(thread, 64.9);  // the deadline ends; the mode would clear the other flag
  EXPECT_FALSE(thread.DeadlineActive);
  EXPECT_TRUE(thread.FansFullActive);
  EXPECT_TRUE(balance.Suspended());
  thread.ClearProtections();
  EXPECT_FALSE(balance.Suspended());
  // The balance thread's learnt difference feeds the law under heavy load.
  balance.BalDiff = 300;
  host_.cpuUsage = 90;
  host_.state.BalCpuFanRpm = 2600;
  host_.state.BalSysFanRpm = 2500;
  CycleAt(thread, 50.0);
  EXPECT_EQ(host_.state.BalSysFanRpm, 2300);
  balance.Terminate();
  balance.WaitFor();
}

}  // namespace
}  // namespace corvane
