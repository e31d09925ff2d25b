// A board the kernel's drivers serve: the simulated KRN board, found through
// its /sys tree and steered through attribute writes.

#include <QTest>

#include "app/KernelDiscovery.h"
#include "app/Settings.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/kernel/KernelTree.h"
#include "status/StatusFile.h"
#include "tests/support/FileText.h"
#include "tests/window/WindowFixture.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"

namespace corvane {
namespace {

using KernelBoard = testing::WindowFixture;

// The board's full name heads its section in the settings file, while StartSimulated takes the
// model. The section written as plain text in the first test has to equal this name, or the
// lookups there would read another section.
constexpr std::string_view kSection = sim::kKernelBoardName;

TEST_F(KernelBoard, FirstStartFillsTheMissingKeysByStableNamesAndKeepsTheUsersOwn) {
  // Only one key is given, so the others checked below have to be filled in by the start. SYSFan=0
  // shows that a stored 0 counts as the user's choice: it stays 0 although SYSFanCtrl becomes 2.
  WriteSettings("[Corvane KRN-760 Kernel Board]\nSYSFan=0\n");
  TFormMain& form = StartSimulated(std::string(sim::kKernelBoardModel));
  const BoardDevices& devices = form.Devices();
  EXPECT_EQ(devices.Classes.HwMonitor, "HwmonMonitorIo");
  EXPECT_EQ(devices.Classes.TempSensor, "KernelCpuTempIo");
  EXPECT_EQ(devices.Classes.CpuThrottle, "CpufreqThrottIo");
  EXPECT_EQ(devices.MaxDuty(), 255);
  // The two device keys hold a chip name and its device, not the hwmon number, which the kernel
  // may hand out differently at the next boot.
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"HwmonDevice", "nct6799@nct6775.656"}, {"CPUTempDevice", "coretemp@coretemp.0"},
              {"CPUFan", "1"}, {"CPUFanCtrl", "1"}, {"SYSFan", "0"}, {"SYSFanCtrl", "2"},
              {"CPUTemp", "2"}, {"AppControlFan", "1"}};
  for (const auto& k : keys) EXPECT_EQ(ReadIniString(kSection, k.key), k.value) << k.key;
  EXPECT_EQ(form.Channels().SYSFan, 0);
  EXPECT_EQ(form.CpuTempSourceName(), "kernel");
  // The short name is the first 13 characters and an ellipsis.
  EXPECT_EQ(ShortBoardName(kSection), "Corvane KRN-7\u2026");
  const auto machine = form.SimulatedBoard()->GetMachine();
  EXPECT_NEAR(form.ReadCpuTemperature(form.Channels().CPUTemp), machine->Snapshot().cpuTempC, 1.5);
}

TEST_F(KernelBoard, TheDutyWrittenReachesThePwmAndExitPutsBackTheFirmwaresMode) {
  UseSampleSettings();
  TFormMain& form = StartSimulated(std::string(sim::kKernelBoardModel));
  // As the window's creation does, without the first start's calibration.
  form.Devices().HwMonitor->EnableFanControl();
  ASSERT_TRUE(form.Devices().HwMonitor->ArmFanRestore());
  const std::string pwm = sim::KernelTree::MonitorPath() + "/pwm1";
  // Reads the attribute file itself instead of asking the monitor object, so the checks see what
  // really reached the tree. The attribute must be a relative path: joined to an absolute one,
  // std::filesystem would drop the root.
  const auto read = [](const std::string& attribute) {
    return testing::ReadFile(std::filesystem::path(SysfsRoot()) / attribute);
  };
  EXPECT_EQ(read(pwm + "_enable"), "1");
  // The duty is a raw step of 0 to 255, not a percentage: 100 arrives in the file as 100.
  form.WriteFanDuty(1, 100);
  EXPECT_EQ(read(pwm), "100");
  EXPECT_EQ(form.ReadFanDuty(1, 0), 100);
  // Answers the exit question with OK at once, as no user is there to do it.
  form.SetExitDialog([](QWidget*) { return ui::kMrOk; });
  form.FormClose();
  // Mode 5 and duty 255 differ from the 1 and 100 seen above, so neither can be left over from the
  // program's own writes.
  EXPECT_EQ(read(pwm + "_enable"), "5");
  EXPECT_EQ(read(pwm), "255");
}

TEST_F(KernelBoard, AMonitorWhoseDriverGoesIsSaidInTheWindowAndTheStatus) {
  // With fan tables stored the window's creation starts the sampling at once
  // (without them a first start calibrates, and the sampling waits for it).
  UseSampleSettings();
  // The tables are borrowed from the sample's QRS section. No speed or duty is checked here, so
  // they need not fit this board.
  for (const char* table : {"FanCpuCtrlCntRPMTable", "FanCorvaneCntRPMTable"})
    WriteIniString(kSection, table, ReadIniString("QRS", table));
  TFormMain& form = StartSimulated(std::string(sim::kKernelBoardModel));
  form.FormCreate();
  const ui::MainWindowForm& f = form.Form();
  // Parses the file anew at each call, so each check sees the latest state.
  const auto status = [this] {
    StatusSnapshot s;
    std::string error;
    EXPECT_TRUE(ParseStatusJson(testing::ReadFile(folder_ / "status.json"), s, error)) << error;
    return s;
  };
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(folder_ / "status.json"), 10000);
  EXPECT_EQ(status().kernelMonitor, "nct6799@nct6775.656");
  // The notice must be empty before the driver goes, or the wait below would end on an older text.
  EXPECT_TRUE(f.NoticeShown().isEmpty()) << f.NoticeShown().toStdString();

  form.SimulatedKernelTree()->UnloadMonitorDriver();
  QTRY_VERIFY_WITH_TIMEOUT(!f.NoticeShown().isEmpty(), 10000);
  EXPECT_EQ(f.NoticeShown().toStdString(),
            "The hardware monitor \"nct6799@nct6775.656\" has gone (its driver was unloaded):\n"
            "its fans are left under the chip's own control.");
  EXPECT_TRUE(status().kernelMonitorGone);  // at once, not at the readings' pace
}

}  // namespace
}  // namespace corvane
