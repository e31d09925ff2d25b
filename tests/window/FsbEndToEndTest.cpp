// The front-side bus end to end on simulated boards with clock generators:
// Normal's overclocking key raises the bus the chip's PLL makes, the measured
// CPU clock follows by the same ratio, and the deadline protection takes the
// bus back to its nominal value; the status file and the simulation's state
// file show both.

#include <QTest>

#include <cmath>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/HwMonitorThread.h"
#include "sim/Board.h"
#include "sim/physics/Machine.h"
#include "tests/window/WindowFixture.h"

namespace corvane {
namespace {

constexpr int kTimeoutMs = 60000;

class FsbEndToEnd : public testing::FastWindowFixture<40> {
 protected:
  TFormMain& StartBoard(const std::string& model, const std::string& scenarioJson) {
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(scenarioJson, "scenario", scenario, error)) << error;
    StartOptions options;
    options.channel.backend = ChannelOptions::Backend::kSimulated;
    options.channel.model = model;
    options.statusPath = (folder_ / "status.json").string();
    options.simStatePath = (folder_ / "state.jsonl").string();
    form_ = std::make_unique<TFormMain>(options, scenario);
    return *form_;
  }
  nlohmann::json Status() {
    std::ifstream in(folder_ / "status.json");
    return nlohmann::json::parse(in, nullptr, false);
  }
  // The last whole line of the state file.
  nlohmann::json LastState() {
    std::ifstream in(folder_ / "state.jsonl");
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return nlohmann::json::parse(last, nullptr, false);
  }
  double FsbInState() {
    const nlohmann::json state = LastState();
    return state.is_object() && state["fsbMhz"].is_number() ? state["fsbMhz"].get<double>() : 0.0;
  }
  double ClockFactor() { return form_->SimulatedBoard()->GetMachine()->Snapshot().clockFactor; }
};

TEST_F(FsbEndToEnd, NormalOverclocksThePllAndTheProcessorFollows) {
  struct Case {
    const char* model;
    const char* key;  // the sample settings' Normal key for the board's bus class
    double nominalFsb;
    double setFsb;     // the bus the chip's PLL makes for the key's value
    double cpuMhz;     // the processor's clock then
  };
  const Case cases[] = {
      // ICS950218, M 14: 205 MHz asks for N 450, (450 + 8) × 14.31818 / 2 / 16.
      {"QRS", "Nor_OverCPUClk200", 200.0, 204.93, 204.93 * 14},
      // ICS950913, M 16: 170 MHz asks for N 419, (419 + 8) × 14.31818 / 2 / 18.
      {"KTV", "Nor_OverCPUClk166", 166.66, 169.83, 169.83 * 11},
      // W312-02: 170 MHz above 129 takes M 45 and N 167, 170 × 48.00741 / 48.
      {"W31", "Nor_OverCPUClk166", 166.6, 170.03, 170.03 * 12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    UseSampleSettings();
    ASSERT_EQ(ReadIniString(c.model, c.key), c.key == std::string("Nor_OverCPUClk200") ? "205" : "170");
    TFormMain& form = StartBoard(c.model, R"({"points": [{"t": 0, "load": 5, "ambient": 25}]})");
    form.FormCreate();
    ASSERT_NE(form.ClockGen, nullptr);
    EXPECT_EQ(form.Engine.ModeCode, 0);
    EXPECT_DOUBLE_EQ(form.NominalFsb, c.nominalFsb);
    EXPECT_NEAR(form.SimulatedBoard()->GetMachine()->Snapshot().clockFactor * form.NominalFsb, c.setFsb,
                c.nominalFsb * 0.001 + 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(form.MonitorThread->CpuClockMhz - c.cpuMhz) < 2.0, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(FsbInState() - c.setFsb) < 0.02, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(Status().is_object() && Status()["overclockFsbText"] == ReadIniString(c.model, c.key),
                             kTimeoutMs);
    EXPECT_DOUBLE_EQ(Status()["nominalFsbMhz"].get<double>(), c.nominalFsb);
    form_.reset();
  }
}

TEST_F(FsbEndToEnd, TheDeadlineTakesTheBusBackToNominal) {
  UseSampleSettings();
  // A hot room under full load, then a cool idle one.
  TFormMain& form = StartBoard(
      "QRS", R"({"points": [{"t": 0, "load": 100, "ambient": 55}, {"t": 240, "load": 5, "ambient": 20}]})");
  form.FormCreate();
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(FsbInState() - 204.93) < 0.02, kTimeoutMs);
  AutoThread2& protection = *form.AutoFanThread;
  QTRY_VERIFY_WITH_TIMEOUT(protection.DeadlineActive, kTimeoutMs);
  // ICS950218 back at N 439 for 200 MHz: (439 + 8) × 14.31818 / 2 / 16.
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(FsbInState() - 200.0) < 0.02, kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(form.MonitorThread->CpuClockMhz - 2800.1) < 2.0, kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(Status()["deadlineActive"] == true, kTimeoutMs);
  EXPECT_EQ(Status()["overclockFsbText"], "200");
}

}  // namespace
}  // namespace corvane
