// The simulated processor and the simulation thread on virtual time: the
// time-stamp counter gives each reference board's clock over half a second,
// the idle time gives back the load through the sampling thread's formula,
// scenarios and the host's load drive the machine, and the state file gets one
// line a simulated second, readable while the simulation runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/ReferenceBoards.h"
#include "sim/Simulation.h"
#include "sim/physics/Machine.h"
#include "tests/sim/SimTestSupport.h"

namespace corvane {
namespace {

using Json = nlohmann::json;
using sim::FanId;
using testing::SuperIoPorts;
using testing::VirtualTime;

// MHz as the sampling thread measures it: counter ticks over 500 ms / 500000.
double MeasureMhz(TimeStampCounter& tsc, VirtualTime& time) {
  const std::uint64_t first = tsc.Read();
  time.Run(0.5);
  return static_cast<double>(tsc.Read() - first) / 500000.0;
}

// The sampling thread's load: 100 - idle share x 100 / processors + 0.5, truncated.
int LoadBetween(const CpuTimes& before, const CpuTimes& after) {
  const double share = (after.idleSeconds - before.idleSeconds) / (after.timeSeconds - before.timeSeconds);
  return static_cast<int>(100.0 - share * 100.0 / after.processors + 0.5);
}

TEST(SimulatedCpu, EachBoardHasAProcessorOfItsEraAtFsbTimesMultiplier) {
  struct Case {
    const char* model;
    const char* name;
    double mhz;
  };
  // The bus is the one the clock generator's PLL makes: (N + 8) × 14.31818 / 2 / (M + 2).
  const Case cases[] = {
      {"QRS", "Intel(R) Pentium(R) 4 CPU 2.80GHz", 2800.099},  // 200.007 (N 439, M 14) x 14
      {"PLK", "AMD Athlon(tm) XP 2000+", 1666.726},            // 133.338 (N 141, M 6) x 12.5
      {"KTV", "AMD Athlon(tm) XP 2500+", 1833.125},            // 166.648 (N 411, M 16) x 11
      {"NFR", "AMD Athlon(tm) XP 3200+", 2200.0},              // 200 x 11, no clock generator
      {"N3K", "AMD Athlon(tm) 64 Processor 3200+", 2000.0},    // 200 x 10, no clock generator
  };
  for (const Case& c : cases) {
    VirtualTime time;
    auto board = sim::MakeReferenceBoard(c.model);
    sim::Simulation simulation(*board);
    EXPECT_EQ(simulation.ProcessorName(), c.name);
    time.Run(3.3);
    EXPECT_NEAR(MeasureMhz(simulation.Tsc(), time), c.mhz, 0.001) << c.model;
  }
}

TEST(SimulatedCpu, CounterFollowsTheClockFactorFromTheMomentItChanges) {
  VirtualTime time;
  auto board = sim::MakeReferenceBoard("QRS");
  sim::Simulation simulation(*board);
  auto machine = board->GetMachine();
  machine->SetClockFactor(1.1);  // overclocked by a tenth
  EXPECT_NEAR(MeasureMhz(simulation.Tsc(), time), 3080.0, 0.001);
  machine->SetClockFactor(1.0);
  const std::uint64_t first = simulation.Tsc().Read();
  time.Run(0.25);
  machine->SetClockFactor(0.5);  // throttled half way through
  time.Run(0.25);
  EXPECT_NEAR(static_cast<double>(simulation.Tsc().Read() - first) / 500000.0, 2100.0, 0.001);
}

TEST(SimulatedCpu, IdleTimeGivesBackTheLoadThroughTheSamplingFormula) {
  for (const double load : {0.0, 37.0, 95.0, 100.0}) {
    VirtualTime time;
    auto board = sim::MakeReferenceBoard("KTV");
    sim::Simulation simulation(*board);
    board->GetMachine()->SetLoadPercent(load);
    CpuTimes before, after;
    ASSERT_TRUE(simulation.CpuTimes().Read(before));
    EXPECT_GT(before.idleSeconds, 0.0);  // a zero baseline would never give a load
    EXPECT_EQ(before.processors, 1);
    time.Run(1.0);
    ASSERT_TRUE(simulation.CpuTimes().Read(after));
    EXPECT_EQ(LoadBetween(before, after), static_cast<int>(load));
  }
}

TEST(SimulatedCpu, LoadChangedMidIntervalCountsForItsShare) {
  VirtualTime time;
  auto board = sim::MakeReferenceBoard("QRS");
  sim::Simulation simulation(*board);
  CpuTimes before, after;
  board->GetMachine()->SetLoadPercent(50);
  simulation.CpuTimes().Read(before);
  time.Run(0.5);
  board->GetMachine()->SetLoadPercent(100);
  time.Run(0.5);
  simulation.CpuTimes().Read(after);
  EXPECT_EQ(LoadBetween(before, after), 75);
}

// A host whose processors report the readings given, one per call.
class ScriptedHost final : public CpuTimesSource {
 public:
  explicit ScriptedHost(std::deque<CpuTimes> readings) : readings_(std::move(readings)) {}
  bool Read(CpuTimes& times) override {
    if (readings_.empty()) return false;
    times = readings_.front();
    readings_.pop_front();
    return true;
  }

 private:
  std::deque<CpuTimes> readings_;
};

// A simulation on a manual virtual clock, stepped one simulated second at a time.
class SimulationRun : public ::testing::Test {
 protected:
  SimulationRun() { SetCurrentClock(&clock_); }
  ~SimulationRun() override {
    if (simulation_) simulation_->Stop();
    clock_.Release();
    SetCurrentClock(nullptr);
    if (!statePath_.empty()) ::unlink(statePath_.c_str());
  }

  void Begin(const char* model, std::optional<sim::Scenario> scenario, std::string statePath = {},
             std::unique_ptr<CpuTimesSource> host = nullptr) {
    board_ = sim::MakeReferenceBoard(model);
    threaded_ = !statePath.empty();
    simulation_ = std::make_unique<sim::Simulation>(*board_, std::move(scenario), statePath, std::move(host));
    simulation_->Start();
    if (threaded_) WaitForSteps(1);
  }
  std::string TempStatePath() {
    statePath_ = ::testing::TempDir() + "corvane-sim-state-" + std::to_string(::getpid()) + ".jsonl";
    return statePath_;
  }

  // Waits (without a fixed sleep) until the thread has taken `count` steps and
  // sleeps towards the next, so the next Advance cannot fall between its
  // reading of the clock and its sleep.
  void WaitForSteps(std::uint64_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((simulation_->Steps() < count || clock_.Sleepers() != 1) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    ASSERT_EQ(simulation_->Steps(), count);
    ASSERT_EQ(clock_.Sleepers(), 1);
  }
  // One simulated second: the machine reaches its next input second; the
  // state file's thread, where there is one, wakes and writes its next line.
  void NextSecond() {
    const std::uint64_t steps = simulation_->Steps();
    clock_.Advance(std::chrono::seconds(1));
    if (threaded_) WaitForSteps(steps + 1);
  }
  sim::MachineSnapshot Machine() { return board_->GetMachine()->Snapshot(); }

  std::vector<Json> StateLines() {
    std::vector<Json> lines;
    std::ifstream in(statePath_);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  VirtualClock clock_{VirtualClock::Mode::kManual};
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<sim::Simulation> simulation_;
  std::string statePath_;
  bool threaded_ = false;
};

TEST_F(SimulationRun, ScenarioSetsLoadAmbientAndStuckFansAndRepeats) {
  sim::Scenario scenario;
  scenario.repeat = true;  // 0..6 s, then again from 7 s
  scenario.points = {{0, 10, 25, {}}, {3, 90, 35, {true, false, false}}, {5, 40, 20, {}}};
  Begin("PLK", scenario);  // channel 1 is the system fan's tachometer and output on this board
  struct Expected {
    double load, ambient;
    bool systemFanStuck;
  };
  const Expected seconds[] = {{10, 25, false}, {10, 25, false}, {10, 25, false}, {90, 35, true}, {90, 35, true},
                              {40, 20, false}, {40, 20, false}, {10, 25, false}, {10, 25, false}, {10, 25, false},
                              {90, 35, true}};
  for (std::size_t second = 0; second < std::size(seconds); ++second) {
    if (second > 0) NextSecond();
    const auto s = Machine();
    EXPECT_EQ(s.loadPercent, seconds[second].load) << "second " << second;
    EXPECT_EQ(s.ambientC, seconds[second].ambient) << "second " << second;
    EXPECT_EQ(s.fans[1].stuck, seconds[second].systemFanStuck) << "second " << second;
    EXPECT_FALSE(s.fans[0].stuck) << "second " << second;
  }
}

TEST_F(SimulationRun, ScenarioFaultsReachTheSmbusHostAndTheSensorAtTheirSeconds) {
  sim::Scenario scenario;
  scenario.points = {{0, 10, 25, {}}};
  scenario.smbusFaults = {{sim::SmbusFault::kSensorSilent, 0, 2},
                          {sim::SmbusFault::kControllerBusy, 3, 5},
                          {sim::SmbusFault::kSensorSilent, 6, std::nullopt}};
  Begin("QRS", scenario);  // ICH5 host at 0x0500, LM90 at 0x98
  sim::SmbusDevice& sensor = *board_->Smbus().Find(0x4C);
  const auto hostBusy = [&] { return (board_->InByte(0x0500) & 0x01) != 0; };
  struct Expected {
    bool silent, busy;
  };
  const Expected seconds[] = {{true, false},  {true, false},  {false, false}, {false, true},
                              {false, true},  {false, false}, {true, false},  {true, false}};
  for (std::size_t second = 0; second < std::size(seconds); ++second) {
    if (second > 0) NextSecond();
    Machine();  // the machine reaches the second and asks for its inputs
    EXPECT_EQ(!sensor.ReadByteData(0xFE).has_value(), seconds[second].silent) << "second " << second;
    EXPECT_EQ(hostBusy(), seconds[second].busy) << "second " << second;
  }
  // Stopping ends the faults with the other inputs.
  simulation_->Stop();
  EXPECT_EQ(sensor.ReadByteData(0xFE), std::optional<std::uint8_t>(0x01));
}

TEST_F(SimulationRun, WithoutScenarioTheLoadFollowsTheHostsProcessors) {
  // Two processors: half the time idle in the first second is a 75 % load; a
  // reading only 0.2 s on is too short to tell and keeps it.
  std::deque<CpuTimes> host{{100.0, 50.0, 2}, {100.5, 51.0, 2}, {100.6, 51.2, 2}, {101.7, 52.0, 2}};
  Begin("QRS", std::nullopt, {}, std::make_unique<ScriptedHost>(host));
  EXPECT_EQ(Machine().loadPercent, 5.0);  // no baseline yet: the machine's idle load
  NextSecond();
  EXPECT_EQ(Machine().loadPercent, 75.0);
  NextSecond();
  EXPECT_EQ(Machine().loadPercent, 75.0);
  NextSecond();
  EXPECT_NEAR(Machine().loadPercent, 40.0, 1e-9);  // 1.2 of 2.0 processor-seconds idle since the last figure
  NextSecond();  // the host cannot be read: the load stays
  EXPECT_NEAR(Machine().loadPercent, 40.0, 1e-9);
}

TEST_F(SimulationRun, StateFileHasALinePerSimulatedSecondReadableWhileRunning) {
  sim::Scenario scenario;
  scenario.points = {{0, 60, 22, {}}};
  Begin("QRS", scenario, TempStatePath());
  SuperIoPorts ports(*board_);
  ports.SetMonitor(0x15, 0x40);  // output 1 (CPU fan) to software duty 0x40
  board_->OutByte(0xB2, 0x8B);    // APM command: throttle to code 3 (37.5 %)
  board_->OutByte(0x048E, 0x28);  // ICH5 GPIO 19 and 21 high: Vdimm step 1, Vcore step 1
  NextSecond();
  NextSecond();
  const auto lines = StateLines();
  ASSERT_EQ(lines.size(), 3u);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(lines[static_cast<std::size_t>(t)]["t"], t);

  const Json& last = lines[2];
  EXPECT_EQ(last["loadPercent"], 60.0);
  EXPECT_EQ(last["ambientC"], 22.0);
  // The clock generator's PLL: (439 + 8) × 14.31818 / 2 / 16 MHz, times 14.
  EXPECT_EQ(last["fsbMhz"], 200.01);
  EXPECT_EQ(last["cpuMhz"], 2800.1);
  EXPECT_GT(last["cpuTempC"].get<double>(), last["systemTempC"].get<double>());
  EXPECT_EQ(last["throttlePercent"], 37.5);
  EXPECT_EQ(last["vcoreStep"], 1);
  EXPECT_EQ(last["vdimmStep"], 1);
  const Json& fans = last["fans"];
  EXPECT_EQ(fans["1"]["duty"], 0x40);
  EXPECT_EQ(fans["1"]["software"], true);
  EXPECT_GT(fans["1"]["rpm"].get<int>(), 0);
  EXPECT_EQ(fans["2"]["software"], false);  // still on the chip's automatic curve
  EXPECT_GT(fans["2"]["rpm"].get<int>(), 0);
  // Output and tachometer 3 exist on the chip but reach no fan.
  EXPECT_EQ(fans["3"], Json::parse(R"({"duty": 0, "software": null, "rpm": 0})"));
}

TEST_F(SimulationRun, StateFileShowsNoDutyForAnOutputTheChipLacks) {
  Begin("PLK", std::nullopt, TempStatePath(), std::make_unique<ScriptedHost>(std::deque<CpuTimes>{}));
  const Json fans = StateLines().at(0)["fans"];
  EXPECT_EQ(fans["1"]["duty"], 0xFF);  // the W83627HF's PWM outputs start at full duty
  EXPECT_EQ(fans["2"]["duty"], 0xFF);
  EXPECT_EQ(fans["3"], Json::parse(R"({"duty": null, "software": null, "rpm": 0})"));
  // The ICS9428's PLL: (141 + 8) × 14.31818 / 2 / 8 MHz, times 12.5.
  EXPECT_NEAR(board_->GetMachine()->Snapshot().clockFactor, 133.338 / (400.0 / 3.0), 1e-5);
  EXPECT_NEAR(StateLines().at(0)["cpuMhz"].get<double>(), 1666.73, 1e-9);
  EXPECT_NEAR(StateLines().at(0)["fsbMhz"].get<double>(), 133.34, 1e-9);
}

TEST_F(SimulationRun, StateFileThatCannotBeWrittenIsReportedOnceAndTheRunGoesOn) {
  for (const std::string& path : {std::string("/dev/full"), ::testing::TempDir() + "no-such-folder/state.jsonl"}) {
    ::testing::internal::CaptureStderr();
    sim::Scenario scenario;
    scenario.points = {{0, 70, 25, {}}};
    Begin("NFR", scenario, path);
    NextSecond();
    NextSecond();
    EXPECT_EQ(Machine().loadPercent, 70.0);
    simulation_->Stop();
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find(path), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find('\n'), stderrText.size() - 1) << "reported more than once: " << stderrText;
  }
}

TEST_F(SimulationRun, StopEndsTheThreadInTheMiddleOfItsSecond) {
  sim::Scenario scenario;
  scenario.points = {{0, 10, 25, {}}};
  Begin("KTV", scenario, TempStatePath());
  clock_.Advance(std::chrono::milliseconds(500));
  simulation_->Stop();  // returns although the next step is half a simulated second away
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(simulation_->Steps(), 1u);
  EXPECT_EQ(StateLines().size(), 1u);
  simulation_.reset();  // a stopped simulation is destroyed without waiting
}

}  // namespace
}  // namespace corvane
