// The front-side bus end to end on simulated boards with clock generators:
// Normal's overclocking key raises the bus the chip's PLL makes, the measured
// CPU clock follows by the same ratio, and the deadline protection takes the
// bus back to its nominal value; the status file and the simulation's state
// file show both.

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/HwMonitorThread.h"
#include "hw/channel/Channel.h"
#include "sim/Board.h"
#include "sim/physics/Machine.h"
#include "tests/window/WindowFixture.h"

namespace corvane {
namespace {

constexpr int kTimeoutMs = 30000;

template <int Speed>
class FsbFixture : public testing::FastWindowFixture<Speed> {
 protected:
  TFormMain& StartBoard(const std::string& model, const std::string& scenarioJson) {
    // Each board is a fresh machine: its SMBus host is identified afresh.
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(scenarioJson, "scenario", scenario, error)) << error;
    StartOptions options;
    options.channel.backend = ChannelOptions::Backend::kSimulated;
    options.channel.model = model;
    options.statusPath = (this->folder_ / "status.json").string();
    options.simStatePath = (this->folder_ / "state.jsonl").string();
    this->form_ = std::make_unique<TFormMain>(options, scenario);
    return *this->form_;
  }
  nlohmann::json Status() {
    std::ifstream in(this->folder_ / "status.json");
    const nlohmann::json status = nlohmann::json::parse(in, nullptr, false);
    return status.is_object() ? status : nlohmann::json::object();
  }
  // The last whole line of the state file.
  nlohmann::json LastState() {
    std::ifstream in(this->folder_ / "state.jsonl");
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return nlohmann::json::parse(last, nullptr, false);
  }
  // A number of the state file's last line; 0 until there is one.
  double InState(const char* key) {
    const nlohmann::json state = LastState();
    return state.is_object() && state[key].is_number() ? state[key].get<double>() : 0.0;
  }
  double FsbInState() { return InState("fsbMhz"); }
  // Serves the event loop until `done` answers true; false when the time is up.
  template <class Done>
  static bool Eventually(Done done, int timeoutMs = kTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > timeoutMs) return false;
      QTest::qWait(20);
    }
    return true;
  }
};

// The sampling thread's 500 ms count of the time-stamp counter is accurate
// only on a clock that runs near real time: a late wake-up counts Speed times over.
using FsbNormal = FsbFixture<2>;
using FsbDeadline = FsbFixture<40>;

TEST_F(FsbNormal, NormalOverclocksThePllAndTheProcessorFollows) {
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
    ASSERT_NE(form.Devices().ClockGen, nullptr);
    EXPECT_EQ(form.State().ModeCode, 0);
    EXPECT_DOUBLE_EQ(form.Steps().NominalFsb(), c.nominalFsb);
    EXPECT_NEAR(form.SimulatedBoard()->GetMachine()->Snapshot().clockFactor * form.Steps().NominalFsb(), c.setFsb,
                c.nominalFsb * 0.001 + 0.05);
    EXPECT_TRUE(Eventually([&] { return std::abs(form.Threads().MonitorThread->CpuClockMhz - c.cpuMhz) < c.cpuMhz * 0.005; }))
        << form.Threads().MonitorThread->CpuClockMhz;
    EXPECT_TRUE(Eventually([&] { return std::abs(FsbInState() - c.setFsb) < 0.02; })) << FsbInState();
    EXPECT_NEAR(InState("cpuMhz"), c.cpuMhz, 0.1);
    EXPECT_TRUE(Eventually([&] { return Status()["overclockFsbText"] == ReadIniString(c.model, c.key); }))
        << Status().dump();
    EXPECT_DOUBLE_EQ(Status()["nominalFsbMhz"].get<double>(), c.nominalFsb);
    form_.reset();
  }
}

TEST_F(FsbDeadline, TheDeadlineTakesTheBusBackToNominal) {
  UseSampleSettings();
  // A hot room under full load, then a cool idle one.
  TFormMain& form = StartBoard(
      "QRS", R"({"points": [{"t": 0, "load": 100, "ambient": 55}, {"t": 240, "load": 5, "ambient": 20}]})");
  form.FormCreate();
  EXPECT_TRUE(Eventually([&] { return std::abs(FsbInState() - 204.93) < 0.02; })) << FsbInState();
  AutoThread2& protection = *form.Threads().AutoFanThread;
  EXPECT_TRUE(Eventually([&] { return protection.DeadlineActive.load(); }));
  // ICS950218 back at N 439 for 200 MHz: (439 + 8) × 14.31818 / 2 / 16, times 14.
  EXPECT_TRUE(Eventually([&] { return std::abs(FsbInState() - 200.01) < 0.005; })) << FsbInState();
  EXPECT_NEAR(InState("cpuMhz"), 2800.1, 0.005);
  EXPECT_TRUE(Eventually([&] { return Status()["deadlineActive"] == true; })) << Status().dump();
  // The flag is set as the protection's entry begins; its FSB text follows
  // in a later write of the file.
  EXPECT_TRUE(Eventually([&] { return Status()["overclockFsbText"] == "200"; })) << Status().dump();
}

}  // namespace
}  // namespace corvane
