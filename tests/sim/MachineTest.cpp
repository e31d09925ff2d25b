// The machine's physics on a virtual clock: fans that follow their duty with
// a lag, stall and restart, stuck fans, and CPU and case temperatures that
// follow load and airflow; deterministic and safe to share between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sim/physics/Machine.h"
#include "tests/sim/SimTestSupport.h"

namespace corvane {
namespace {

using sim::FanId;
using testing::VirtualTime;

sim::FanDrive Duty(double duty) {
  sim::FanDrive drive;
  drive.duty = duty;
  return drive;
}

double CpuRpm(sim::Machine& machine) { return machine.Snapshot().fans[0].rpm; }

TEST(MachineFans, StartSettledAtFullSpeed) {
  VirtualTime time;
  sim::Machine machine;
  const auto s = machine.Snapshot();
  EXPECT_DOUBLE_EQ(s.fans[0].rpm, 4800);
  EXPECT_DOUBLE_EQ(s.fans[1].rpm, 2900);
  EXPECT_DOUBLE_EQ(s.fans[0].dutyPercent, 100);
  // Idle with full fans: mid to high thirties.
  EXPECT_GT(s.cpuTempC, 35);
  EXPECT_LT(s.cpuTempC, 40);
  EXPECT_LT(s.systemTempC, s.cpuTempC);
}

TEST(MachineFans, FullDutyReachesTopSpeedWithinSeconds) {
  VirtualTime time;
  sim::Machine machine;
  machine.SetFanDrive(FanId::kCpu, Duty(0.0));
  time.Run(30);
  ASSERT_EQ(CpuRpm(machine), 0.0);
  machine.SetFanDrive(FanId::kCpu, Duty(1.0));
  time.Run(1);
  EXPECT_LT(CpuRpm(machine), 4500);  // it takes a while
  time.Run(4);
  EXPECT_NEAR(CpuRpm(machine), 4800, 50);
  const double measured = machine.Snapshot().fans[0].measuredRpm;
  EXPECT_NE(measured, CpuRpm(machine));  // the tachometer sees a little noise
  EXPECT_NEAR(measured, 4800, 4800 * 0.01);
}

TEST(MachineFans, StallBelowStallDutyAndRestartOnlyFromStartDuty) {
  VirtualTime time;
  sim::Machine machine;  // CPU fan: stall duty 16 %, start duty 22 %
  machine.SetFanDrive(FanId::kCpu, Duty(0.17));
  time.Run(20);
  EXPECT_GT(CpuRpm(machine), 1000);  // still turning, slowly
  machine.SetFanDrive(FanId::kCpu, Duty(0.10));
  time.Run(20);
  EXPECT_EQ(CpuRpm(machine), 0.0);
  machine.SetFanDrive(FanId::kCpu, Duty(0.20));  // enough to keep turning, not to start
  time.Run(20);
  EXPECT_EQ(CpuRpm(machine), 0.0);
  machine.SetFanDrive(FanId::kCpu, Duty(0.25));
  time.Run(0.5);
  const double kicked = CpuRpm(machine);
  time.Run(20);
  const double settled = CpuRpm(machine);
  EXPECT_GT(settled, 1200);
  EXPECT_GT(kicked, settled);  // the start-up kick overshoots the steady speed
}

TEST(MachineFans, StuckFanNeverTurns) {
  VirtualTime time;
  sim::Machine machine;
  machine.SetFanStuck(FanId::kSystem, true);
  time.Run(10);
  auto s = machine.Snapshot();
  EXPECT_EQ(s.fans[1].rpm, 0.0);
  EXPECT_EQ(s.fans[1].measuredRpm, 0.0);
  EXPECT_TRUE(s.fans[1].stuck);
  EXPECT_NEAR(s.fans[0].rpm, 4800, 1);
  machine.SetFanStuck(FanId::kSystem, false);
  time.Run(10);
  EXPECT_GT(machine.Snapshot().fans[1].rpm, 2800);
}

TEST(MachineFans, AutomaticCurveFollowsTheProbe) {
  VirtualTime time;
  sim::Machine machine;
  sim::FanDrive drive;
  drive.automatic = true;
  drive.curve = {.probe = sim::Probe::kCpu, .offC = 0.0, .startC = 20.0, .fullC = 40.0, .startDuty = 0.5};
  machine.SetFanDrive(FanId::kCpu, drive);
  machine.SetLoadPercent(100);
  time.Run(300);
  const auto s = machine.Snapshot();
  EXPECT_FALSE(s.fans[0].softwareMode);
  EXPECT_DOUBLE_EQ(s.fans[0].dutyPercent, 100.0);
  EXPECT_EQ(sim::AutoDuty(drive.curve, 30.0), 0.75);
  EXPECT_EQ(sim::AutoDuty(drive.curve, 10.0), 0.5);
  EXPECT_EQ(sim::AutoDuty(drive.curve, -1.0), 0.0);
}

// Temperatures after `seconds` at `load` with both fans at `duty`.
sim::MachineSnapshot Settle(double load, double duty, double seconds) {
  VirtualTime time;
  sim::Machine machine;
  machine.SetLoadPercent(load);
  machine.SetFanDrive(FanId::kCpu, Duty(duty));
  machine.SetFanDrive(FanId::kSystem, Duty(duty));
  time.Run(seconds);
  return machine.Snapshot();
}

TEST(MachineHeat, MoreAirflowCoolsTheCpu) {
  const auto fast = Settle(100, 1.0, 600);
  const auto slow = Settle(100, 0.3, 600);
  EXPECT_LT(fast.cpuTempC, 60);
  EXPECT_GT(slow.cpuTempC, 70);
  EXPECT_LT(fast.systemTempC, slow.systemTempC);
}

TEST(MachineHeat, LoadRaisesTheCpuTemperatureOverTensOfSeconds) {
  const auto idle = Settle(5, 1.0, 600);
  const auto early = Settle(100, 1.0, 5);
  const auto later = Settle(100, 1.0, 30);
  const auto settled = Settle(100, 1.0, 600);
  EXPECT_LT(idle.cpuTempC, early.cpuTempC);
  EXPECT_LT(early.cpuTempC, later.cpuTempC);
  EXPECT_LT(later.cpuTempC, settled.cpuTempC);
  EXPECT_LT(later.cpuTempC - idle.cpuTempC, 0.95 * (settled.cpuTempC - idle.cpuTempC));
  // The case follows more slowly than the CPU.
  EXPECT_LT((later.systemTempC - idle.systemTempC) / (settled.systemTempC - idle.systemTempC),
            (later.cpuTempC - idle.cpuTempC) / (settled.cpuTempC - idle.cpuTempC));
}

TEST(MachineHeat, PowerFollowsThrottlingAndTheSquareOfTheCoreVoltage) {
  VirtualTime time;
  sim::Machine rated, raised, throttled;
  for (sim::Machine* m : {&rated, &raised, &throttled}) m->SetLoadPercent(100);
  raised.SetCoreVolts(1.65);  // 10 % over the rated 1.50 V
  throttled.SetThrottlePercent(50);
  time.Run(600);
  // Settled, the CPU sits above the case air by its power over the heat sink's conductance.
  const auto rise = [](sim::Machine& m) {
    const auto s = m.Snapshot();
    return s.cpuTempC - s.systemTempC;
  };
  EXPECT_NEAR(rise(raised) / rise(rated), 1.21, 0.005);
  EXPECT_NEAR(rise(throttled) / rise(rated), 0.5, 0.005);
  EXPECT_EQ(raised.Snapshot().coreVolts, 1.65);
}

TEST(MachineCpu, ThrottlingStretchesTheWorkButNotTheTimeStampCounter) {
  VirtualTime time;
  sim::Machine full, half;
  for (sim::Machine* m : {&full, &half}) m->SetLoadPercent(40);
  half.SetThrottlePercent(50);
  time.Run(10);
  EXPECT_DOUBLE_EQ(full.Snapshot().busyPercent, 40.0);
  EXPECT_DOUBLE_EQ(half.Snapshot().busyPercent, 80.0);  // the same work takes twice the time
  EXPECT_EQ(half.Snapshot().throttlePercent, 50.0);
  EXPECT_DOUBLE_EQ(half.CpuTotalsNow().clockSeconds, full.CpuTotalsNow().clockSeconds);
  EXPECT_NEAR(half.CpuTotalsNow().idleSeconds, 2.0, 1e-9);
  EXPECT_NEAR(full.CpuTotalsNow().idleSeconds, 6.0, 1e-9);
}

TEST(MachineHeat, ThrottledClockAndColderRoomCool) {
  VirtualTime time;
  sim::Machine reference, throttled, cold;
  for (sim::Machine* m : {&reference, &throttled, &cold}) m->SetLoadPercent(100);
  throttled.SetClockFactor(0.5);
  cold.SetAmbientC(15);
  time.Run(600);
  const double hot = reference.Snapshot().cpuTempC;
  EXPECT_LT(throttled.Snapshot().cpuTempC, hot - 5);
  EXPECT_NEAR(cold.Snapshot().cpuTempC, hot - 10, 0.5);
}

TEST(MachineTime, SameTimesGiveTheSameStateHoweverOftenItIsRead) {
  VirtualTime time;
  sim::Machine often, once;
  for (sim::Machine* m : {&often, &once}) {
    m->SetFanDrive(FanId::kCpu, Duty(0.4));
    m->SetLoadPercent(70);
  }
  for (int i = 0; i < 200; ++i) {
    time.Run(0.037);
    often.Snapshot();
  }
  const auto a = often.Snapshot();
  const auto b = once.Snapshot();
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.cpuTempC, b.cpuTempC);
  EXPECT_EQ(a.fans[0].rpm, b.fans[0].rpm);
  EXPECT_EQ(a.fans[0].measuredRpm, b.fans[0].measuredRpm);
}

TEST(MachineTime, ClockReplacedByAnEarlierOneCarriesOn) {
  auto later = std::make_unique<VirtualTime>();
  later->Run(1000);
  sim::Machine machine;
  later.reset();
  VirtualTime earlier;
  earlier.Run(2);
  machine.SetFanDrive(FanId::kCpu, Duty(0.0));
  earlier.Run(30);
  EXPECT_EQ(CpuRpm(machine), 0.0);
}

// Each input second is asked for once, in order, when the state first reaches
// it, however the reads fall; the processor's idle time holds each second's load
// from that second's start.
TEST(MachineTime, InputSourceIsAskedForEachSecondAsTheStateReachesIt) {
  VirtualTime time;
  sim::Machine machine;
  std::vector<std::int64_t> asked;
  machine.SetInputSource([&](std::int64_t second) {
    asked.push_back(second);
    return sim::MachineInputs{.loadPercent = second % 2 == 0 ? 0.0 : 100.0};
  });
  EXPECT_EQ(asked, (std::vector<std::int64_t>{0}));
  time.Run(0.4);
  machine.Snapshot();
  time.Run(2.8);  // reaches seconds 1, 2 and 3 in one read
  const sim::CpuTotals totals = machine.CpuTotalsNow();
  EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 1, 2, 3}));
  EXPECT_NEAR(totals.idleSeconds, 2.0, 1e-9);  // idle through seconds 0 and 2, busy through 1 and 3
  EXPECT_EQ(machine.Snapshot().loadPercent, 100.0);

  time.Run(3600);  // a jump past the catch-up limit skips the seconds passed over
  machine.Snapshot();
  EXPECT_EQ(asked.back(), 3603);
  const std::size_t count = asked.size();
  machine.SetInputSource(nullptr);
  time.Run(5);
  machine.Snapshot();
  EXPECT_EQ(asked.size(), count);
}

TEST(MachineTime, InputsCarryOnWhenTheClockIsReplacedByAnEarlierOne) {
  auto later = std::make_unique<VirtualTime>();
  later->Run(1000);
  sim::Machine machine;
  machine.SetInputSource([](std::int64_t second) { return sim::MachineInputs{.loadPercent = static_cast<double>(second) * 10.0}; });
  later->Run(2);
  EXPECT_EQ(machine.Snapshot().loadPercent, 20.0);
  later.reset();
  VirtualTime earlier;
  earlier.Run(5);
  EXPECT_EQ(machine.Snapshot().loadPercent, 30.0);  // the next second at once
  earlier.Run(1);
  EXPECT_EQ(machine.Snapshot().loadPercent, 40.0);
}

TEST(MachineThreads, ReadersAndWritersShareOneMachine) {
  VirtualTime time;
  sim::Machine machine;
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) time.Run(0.05);
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t)
    users.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        machine.SetLoadPercent((i * 7 + t) % 100);
        machine.SetFanDrive(t % 2 ? FanId::kCpu : FanId::kSystem, Duty((i % 10) / 10.0));
        EXPECT_GE(machine.Snapshot().cpuTempC, 0.0);
      }
    });
  for (auto& user : users) user.join();
  stop = true;
  ticker.join();
}

}  // namespace
}  // namespace corvane
