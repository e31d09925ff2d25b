// The whole program on simulated boards under scenarios, its clock running 40
// times faster: the protections under heat, the Fuzzy levels and the balance
// check under load, a stuck fan and the fans handed back at exit, on the QRS
// board and on the kernel board; faults of the SMBus under the temperature
// sensor on QRS.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/FanChannels.h"
#include "engine/HwMonitorThread.h"
#include "sim/Board.h"
#include "sim/physics/Machine.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormTooHighCpuTemp.h"

namespace corvane {
namespace {

class ScenarioRuns : public testing::FastWindowFixture<40> {
 protected:
  std::string StatusText() {
    std::ifstream status(folder_ / "status.json");
    return {std::istreambuf_iterator<char>(status), std::istreambuf_iterator<char>()};
  }
};

// The same runs on a board of chips on raw ports and on a kernel board.
class ScenarioRunsOnBoards : public ScenarioRuns, public ::testing::WithParamInterface<testing::BoardRow> {
 protected:
  TFormMain& StartScenario(const std::string& json) { return ScenarioRuns::StartScenario(json, GetParam().model); }
  const std::string& Section() const { return GetParam().section; }
  int FullDuty() const { return GetParam().maxDuty; }
};

INSTANTIATE_TEST_SUITE_P(Boards, ScenarioRunsOnBoards, ::testing::Values(testing::kQrsBoard, testing::kKernelBoard),
                         testing::PrintBoard);

constexpr int kTimeoutMs = 60000;

TEST_P(ScenarioRunsOnBoards, HeatTriggersBothProtectionsAndTheModeReturns) {
  UseSampleSettings();
  // A hot room under full load, then a cool idle one.
  TFormMain& form = StartScenario(
      R"({"points": [{"t": 0, "load": 100, "ambient": 55}, {"t": 240, "load": 5, "ambient": 20}]})");
  form.FormCreate();
  ASSERT_EQ(form.State().ModeCode, 0);
  ASSERT_TRUE(form.State().AutoModeActive);
  AutoThread2& protection = *form.Threads().AutoFanThread;
  // A protection's flag is set as its entry begins: its steps follow.
  QTRY_VERIFY_WITH_TIMEOUT(protection.FansFullActive, kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(form.ReadFanDuty(1, -1), FullDuty(), kTimeoutMs);
  EXPECT_EQ(form.ReadFanDuty(2, -1), FullDuty());
  // The window shows the protection in place of the sliders, the temperature
  // in its warning colour.
  ui::MainWindowForm& f = form.Form();
  QTRY_VERIFY_WITH_TIMEOUT(f.NoticeShown().startsWith("Fans at full speed: the CPU reached 65"), kTimeoutMs);
  EXPECT_NE(f.PanelCpuTemp->palette().color(QPalette::Window), QColor(0x80, 0x00, 0x80));
  QTRY_VERIFY_WITH_TIMEOUT(protection.DeadlineActive, kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(form.TooHighCpuTemp().isVisible(), kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(f.NoticeShown().contains("Deadline protection at 70"), kTimeoutMs);
  EXPECT_GE(form.Threads().MonitorThread->CpuTemperature, 69.0);
  EXPECT_TRUE(form.Threads().BalanceThread->Suspended());
  // Scripts see both protections in the status file.
  QTRY_VERIFY_WITH_TIMEOUT(StatusText().find("\"deadlineActive\": true") != std::string::npos, kTimeoutMs);
  EXPECT_NE(StatusText().find("\"fansFullActive\": true"), std::string::npos);
  // Cooling down below 65 ends both; the Normal mode takes the fans again.
  QTRY_VERIFY_WITH_TIMEOUT(!protection.DeadlineActive && !protection.FansFullActive, kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(f.NoticeShown().isEmpty(), kTimeoutMs);
  EXPECT_EQ(f.PanelCpuTemp->palette().color(QPalette::Window), QColor(0x80, 0x00, 0x80));
  EXPECT_FALSE(f.FanControls->isHidden());
  EXPECT_FALSE(form.Threads().BalanceThread->Suspended());
  EXPECT_TRUE(form.State().AutoModeActive);
  EXPECT_TRUE(form.TooHighCpuTemp().isVisible());  // until the user presses OK
  QTRY_VERIFY_WITH_TIMEOUT(form.ReadFanDuty(1, -1) < FullDuty(), kTimeoutMs);
}

TEST_P(ScenarioRunsOnBoards, FuzzyFollowsTheLoadAndLearnsBalanceSpeeds) {
  UseSampleSettings("");
  WriteIniString(Section(), "Default", "3");
  WriteIniString(Section(), "Fuz_HiBalCpuFanRPM", "2500");
  WriteIniString(Section(), "Fuz_HiBalSysFanRPM", "2300");
  // Light load, then a long stretch of heavy load.
  TFormMain& form = StartScenario(
      R"({"points": [{"t": 0, "load": 20, "ambient": 25}, {"t": 20, "load": 95, "ambient": 25}]})");
  form.FormCreate();
  EXPECT_EQ(form.State().ModeCode, 3);
  EXPECT_EQ(form.State().StandardTemp, 55.0);
  QTRY_VERIFY_WITH_TIMEOUT(form.State().ModeCode == 4, kTimeoutMs);
  EXPECT_EQ(form.State().StandardTemp, 45.0);
  // The sampling thread marks the level once its steps are done; the high
  // level's Vcore step waits for the regulator to settle first.
  QTRY_VERIFY_WITH_TIMEOUT(form.Threads().MonitorThread->FuzzyHigh, kTimeoutMs);
  // Two checks half a minute apart with a steady temperature: the fans' speeds
  // become the balance speeds of the high level.
  QTRY_VERIFY_WITH_TIMEOUT(ReadIniString(Section(), "Fuz_HiBalCpuFanRPM") != "2500", 4 * kTimeoutMs);
  const int learnt = ReadIniInt(Section(), "Fuz_HiBalCpuFanRPM", 0);
  EXPECT_GT(learnt, 2000);
  EXPECT_LT(learnt, 10000);
}

TEST_P(ScenarioRunsOnBoards, AStuckFanInAutoModeGetsAHigherMinimum) {
  UseSampleSettings();
  TFormMain& form = StartScenario(R"({"points": [{"t": 0, "load": 10}], "stuckFans": [2]})");
  form.FormCreate();
  ASSERT_TRUE(form.State().AutoModeActive);
  const int before = form.State().MinSysFanCtrl;
  QTRY_VERIFY_WITH_TIMEOUT(form.State().MinSysFanCtrl > before, kTimeoutMs);
  EXPECT_EQ(ReadIniInt(Section(), "MinSysFanCtrl", 0), form.State().MinSysFanCtrl);
  EXPECT_EQ(form.State().ModeCode, 0);  // the mode was applied again
  // The load measured is the simulated processor's, not this machine's.
  EXPECT_NEAR(form.Threads().MonitorThread->CpuUsagePercent, 10, 3);
}

// Auto Mode leaves alone a duty the output already holds. A duty changed
// behind its back (here written and read past the program's own record, as
// firmware would change it) is read back by the sampling and put right by the
// control.
TEST_P(ScenarioRunsOnBoards, AutoModeTakesBackADutyChangedBehindItsBack) {
  UseSampleSettings();
  TFormMain& form = StartScenario(R"({"points": [{"t": 0, "load": 5, "ambient": 25}]})");
  form.FormCreate();
  ASSERT_TRUE(form.State().AutoModeActive);
  ISAHwMonitorIo* monitor = form.Devices().HwMonitor.get();
  const int channel = form.Channels().CPUFanCtrl;
  auto duty = [&] { return ReadFanDuty(monitor, channel, -1); };
  QTRY_VERIFY_WITH_TIMEOUT(duty() > 0 && duty() < FullDuty(), kTimeoutMs);
  WriteFanDuty(monitor, channel, FullDuty());
  ASSERT_EQ(duty(), FullDuty());
  QTRY_VERIFY_WITH_TIMEOUT(duty() < FullDuty(), kTimeoutMs);
}

TEST_F(ScenarioRuns, SmbusFaultsHandTheTemperatureToTheMonitorAndNeverStopTheSampling) {
  UseSampleSettings();
  // The sensor falls silent for 20 s; later the host controller sticks for good.
  TFormMain& form = StartScenario(R"({"points": [{"t": 0, "load": 30}],
      "smbusFaults": [{"t": 20, "fault": "sensorSilent", "until": 40}, {"t": 60, "fault": "controllerBusy"}]})");
  ASSERT_NE(form.Devices().TempSensor, nullptr);
  form.FormCreate();
  QSignalSpy shown(&form, &TFormMain::sampleShown);
  QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, kTimeoutMs);
  EXPECT_EQ(form.CpuTempSourceName(), "sensor");
  QTRY_VERIFY_WITH_TIMEOUT(form.CpuTempSourceName() == "monitor", kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(form.CpuTempSourceName() == "sensor", kTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(StatusText().find("\"cpuTempSource\": \"sensor\"") != std::string::npos, kTimeoutMs);
  // Every read through the stuck controller gives up within its bound: the
  // monitor takes over and samples keep coming, with the processor's temperature.
  QTRY_VERIFY_WITH_TIMEOUT(form.CpuTempSourceName() == "monitor", kTimeoutMs);
  const auto seen = shown.count();
  QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= seen + 5, kTimeoutMs);
  EXPECT_EQ(form.CpuTempSourceName(), "monitor");
  const double simulated = form.SimulatedBoard()->GetMachine()->Snapshot().cpuTempC;
  EXPECT_NEAR(form.Threads().MonitorThread->CpuTemperature, simulated, 3.0);
  QTRY_VERIFY_WITH_TIMEOUT(StatusText().find("\"cpuTempSource\": \"monitor\"") != std::string::npos, kTimeoutMs);
}

TEST_F(ScenarioRuns, ASensorSilentFromTheStartIsNeverFound) {
  UseSampleSettings();
  TFormMain& form =
      StartScenario(R"({"points": [{"t": 0, "load": 30}], "smbusFaults": [{"t": 0, "fault": "sensorSilent"}]})");
  EXPECT_EQ(form.Devices().TempSensor, nullptr);
  EXPECT_EQ(form.CpuTempSourceName(), "monitor");
}

TEST_P(ScenarioRunsOnBoards, NothingWritesTheFansAfterTheExitRestoredThem) {
  UseSampleSettings();
  TFormMain& form = StartScenario(R"({"points": [{"t": 0, "load": 100, "ambient": 45}]})");
  form.FormCreate();
  QTRY_VERIFY_WITH_TIMEOUT(form.Threads().MonitorThread->CpuTemperature > 0.0, kTimeoutMs);
  form.EndSession();
  EXPECT_TRUE(form.Threads().AutoFanThread->Suspended());
  EXPECT_TRUE(form.Threads().MonitorThread->Suspended());
  // A dozen control cycles later the chip still runs the fans itself.
  QTest::qWait(600);
  const auto machine = form.SimulatedBoard()->GetMachine();
  for (const auto& fan : machine->Snapshot().fans) EXPECT_FALSE(fan.softwareMode);
}

}  // namespace
}  // namespace corvane
