// A first start without fan tables calibrates both fans behind the progress
// window, stores the tables and applies the stored mode; the Calibrate button
// does it again. On the simulated QRS board and the kernel board (also with one
// fan), their clocks running 40 times faster.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/FanSpeedTables.h"
#include "engine/HwMonitorThread.h"
#include "hw/channel/Clock.h"
#include "sim/physics/Machine.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"

namespace corvane {
namespace {

class FirstStartCalibration : public testing::FastWindowFixture<40>,
                              public ::testing::WithParamInterface<testing::BoardRow> {
 protected:
  static QWidget* ProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Calibrate") return w;
    return nullptr;
  }
};

INSTANTIATE_TEST_SUITE_P(Boards, FirstStartCalibration, ::testing::Values(testing::kQrsBoard, testing::kKernelBoard),
                         testing::PrintBoard);

TEST_P(FirstStartCalibration, TablesAreMeasuredStoredAndTheModeApplied) {
  const std::string section = GetParam().section;
  WriteSettings("[" + section +
                "]\nAppControlFan=1\nCPUTemp=2\nCPUFan=1\nSYSFan=2\nCPUFanCtrl=1\nSYSFanCtrl=2\n"
                "ISAIndexPort=661\nISADataPort=662\nMinScanCpuFanRpm=2000\nMinScanSysFanRpm=2000\n"
                "Default=1\nNor_StandardTemp=50\nNor_BalCpuFanRPM=2600\nMinCpuFanCtrl=5\n");
  TFormMain& form = StartSimulated(GetParam().model);
  form.FormCreate();
  const ui::MainWindowForm& f = form.Form();
  QTRY_VERIFY_WITH_TIMEOUT(ProgressWindow() != nullptr, 10000);
  EXPECT_FALSE(f.isEnabled());
  EXPECT_TRUE(form.Threads().MonitorThread->Suspended());
  // A click while the calibration runs (its last steps follow the progress
  // window) pauses nothing it could not release.
  form.ButtonCalibrateClick();
  // The balance keys are the calibration's last step.
  QTRY_VERIFY_WITH_TIMEOUT(ReadIniString(section, "Fuz_HiBalSysFanRPM") == "2000", 60000);
  EXPECT_TRUE(f.isEnabled());
  EXPECT_EQ(ProgressWindow(), nullptr);

  const RpmTable cpu = ParseRpmTable(ReadIniString(section, "FanCpuCtrlCntRPMTable"));
  const RpmTable sys = ParseRpmTable(ReadIniString(section, "FanCorvaneCntRPMTable"));
  EXPECT_GT(cpu[37], 4000);
  EXPECT_GT(sys[37], 2000);
  // Measured entries ascend; one point below them may hold a (negative) estimate.
  std::vector<int> measured;
  std::copy_if(cpu.begin(), cpu.end(), std::back_inserter(measured), [](int rpm) { return rpm > 0; });
  EXPECT_TRUE(std::is_sorted(measured.begin(), measured.end()));
  EXPECT_LE(std::count_if(cpu.begin(), cpu.end(), [](int rpm) { return rpm < 0; }), 1);
  EXPECT_GT(form.FanTables().CpuFanRpmCeiling(), cpu[37]);
  EXPECT_GT(form.State().MinCpuFanCtrl, 5);
  EXPECT_EQ(ReadIniInt(section, "Qui_CpuFanctrlValue", -1), form.State().MinCpuFanCtrl);
  for (const char* key : {"Nor_BalCpuFanRPM", "Nor_BalSysFanRPM", "Fuz_HiBalCpuFanRPM", "Fuz_HiBalSysFanRPM"})
    EXPECT_EQ(ReadIniString(section, key), "2000") << key;
  // Normal was applied at start and again at the end, before the 2000s were written.
  EXPECT_EQ(form.State().ModeCode, 0);
  EXPECT_EQ(form.State().BalCpuFanRpm, 2600);
  EXPECT_TRUE(form.State().AutoModeActive);
  EXPECT_FALSE(form.Threads().AutoFanThread->Suspended());
  EXPECT_FALSE(form.Threads().BalanceThread->Suspended());

  // Calibrate again: the minimums start from the stored keys, the threads pause.
  WriteIniString(section, "MinCpuFanCtrl", "9");
  WriteIniString(section, "Fuz_HiBalSysFanRPM", "");
  form.Form().ButtonCalibrate->click();
  EXPECT_TRUE(form.Threads().MonitorThread->Suspended());
  EXPECT_EQ(form.State().MinCpuFanCtrl, 9);
  QTRY_VERIFY_WITH_TIMEOUT(ProgressWindow() != nullptr, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(ReadIniString(section, "Fuz_HiBalSysFanRPM") == "2000", 60000);
  EXPECT_TRUE(f.isEnabled());
  EXPECT_FALSE(form.Threads().MonitorThread->Suspended());
  EXPECT_FALSE(form.Threads().AutoFanThread->Suspended());
}

// The kernel board with its second fan's channels cleared, as discovery leaves
// a monitor with one turning fan: the CPU fan is calibrated alone, and the absent
// system fan's zeros reach neither the Quiet presets, nor Auto Mode, nor the window.
using OneFanCalibration = testing::FastWindowFixture<40>;

TEST_F(OneFanCalibration, TheOnlyFansTableIsMeasuredAndTheAbsentOneStaysQuiet) {
  const std::string section(sim::kKernelBoardName);
  WriteSettings("[" + section +
                "]\nAppControlFan=1\nCPUTemp=2\nCPUFan=1\nCPUFanCtrl=1\nSYSFan=0\nSYSFanCtrl=0\n"
                "MinScanCpuFanRpm=2000\nMinScanSysFanRpm=2000\nDefault=1\nNor_StandardTemp=50\n");
  TFormMain& form = StartSimulated(std::string(sim::kKernelBoardModel));
  QSignalSpy samples(&form, &TFormMain::sampleShown);
  form.FormCreate();
  QTRY_VERIFY_WITH_TIMEOUT(ReadIniString(section, "Fuz_HiBalSysFanRPM") == "2000", 60000);

  const RpmTable cpu = ParseRpmTable(ReadIniString(section, "FanCpuCtrlCntRPMTable"));
  EXPECT_NEAR(cpu[37], sim::DefaultMachineSpec().cpuFan.topRpm, 150);
  std::vector<int> measured;
  std::copy_if(cpu.begin(), cpu.end(), std::back_inserter(measured), [](int rpm) { return rpm > 0; });
  EXPECT_GT(measured.size(), 10u);
  EXPECT_TRUE(std::is_sorted(measured.begin(), measured.end()));
  EXPECT_EQ(ParseRpmTable(ReadIniString(section, "FanCorvaneCntRPMTable")), RpmTable{});
  EXPECT_GT(form.State().MinCpuFanCtrl, 0);
  EXPECT_EQ(ReadIniInt(section, "Qui_CpuFanctrlValue", -1), form.State().MinCpuFanCtrl);
  EXPECT_EQ(ReadIniString(section, "Qui_SysFanctrlValue"), "0");
  // Auto Mode: the CPU fan is steered inside its range, the absent fan asks for full duty.
  const int duty = form.FanTables().DutyForFanRpm(Fan::kCpu, 3000);
  EXPECT_GT(duty, form.State().MinCpuFanCtrl);
  EXPECT_LT(duty, 255);
  EXPECT_EQ(form.FanTables().DutyForFanRpm(Fan::kSystem, 3000), 255);

  // Normal's Auto Mode runs; the absent fan's 0 RPM is no stalled fan.
  EXPECT_TRUE(form.State().AutoModeActive);
  const qsizetype before = samples.size();
  QTRY_VERIFY_WITH_TIMEOUT(samples.size() > before + 2 * HwMonitorThread::kStallReadings, 60000);
  EXPECT_EQ(form.State().MinSysFanCtrl, 0);
  EXPECT_EQ(ReadIniString(section, "MinSysFanCtrl"), "");
  EXPECT_EQ(form.Form().PanelSysFanRpm->text(), "0");
}

}  // namespace
}  // namespace corvane
