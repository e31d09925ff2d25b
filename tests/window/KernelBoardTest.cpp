// A board the kernel's drivers serve: the simulated KRN board, found through
// its /sys tree and steered through attribute writes.

#include <QAccessible>
#include <QTest>

#include <optional>

#include "app/KernelDiscovery.h"
#include "app/Settings.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/kernel/KernelTree.h"
#include "status/StatusFile.h"
#include "tests/support/FileText.h"
#include "tests/support/SysfsFixture.h"
#include "tests/window/WindowFixture.h"
#include "ui/Dialogs.h"
#include "ui/MainWindowForm.h"
#include "ui/THistoryWindow.h"
#include "ui/TrayIcon.h"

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

StatusSnapshot ReadStatus(const std::filesystem::path& path) {
  StatusSnapshot s;
  std::string error;
  EXPECT_TRUE(ParseStatusJson(testing::ReadFile(path), s, error)) << error;
  return s;
}

// What the window says of the channel a reading is on: the tips of its caption
// and readout, and what a screen reader hears beside the readout's value.
struct ChannelShown {
  QString captionTip, panelTip, description;
  bool operator==(const ChannelShown&) const = default;
};
ChannelShown Shown(const QLabel* caption, QLabel* panel) {
  return {caption->toolTip(), panel->toolTip(),
          QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Description)};
}
ChannelShown Named(const char* text) { return {text, text, text}; }
void PrintTo(const ChannelShown& c, std::ostream* out) { *out << '"' << c.description.toStdString() << '"'; }

// A laptop whose firmware's driver labels its fans, the second one with
// garbage, and coretemp's package channel: the tree alone, no physics behind
// it and nothing steered; the window starts, and shows one sample.
class LabelledKernelBoard : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    sys_.emplace();
    sys_->Write("class/dmi/id/board_name", "Latitude L7\n");
    coretemp_ = sys_->AddHwmon(0, "coretemp", "coretemp.0");
    sys_->Write(coretemp_ + "/temp1_input", "48000\n");
    sys_->Write(coretemp_ + "/temp1_label", "Package id 0\n");
    const std::string fans = sys_->AddHwmon(1, "dell_smm", "dell_smm_hwmon");
    sys_->Write(fans + "/temp1_input", "46000\n");
    sys_->Write(fans + "/temp1_label", "CPU\n");
    sys_->Write(fans + "/fan1_input", "2400\n");
    sys_->Write(fans + "/fan1_label", "Processor Fan\n");
    sys_->Write(fans + "/fan2_input", "1800\n");
    sys_->Write(fans + "/fan2_label", "Motherboard\aFan\n");
    for (const char* pwm : {"pwm1", "pwm2"}) sys_->Write(fans + "/" + pwm, "128\n");
  }

  std::optional<testing::SysfsFixture> sys_;  // outlives the window, which TearDown ends
  std::string coretemp_;
};

TEST_F(LabelledKernelBoard, TheLabelsNameTheChannelsInTheWindowAndTheStatus) {
  TFormMain& form = StartBoard(sim::MakeKernelBoard());
  ASSERT_EQ(form.Devices().Classes.HwMonitor, "HwmonMonitorIo");
  form.ShowSample();
  const ui::MainWindowForm& f = form.Form();
  EXPECT_EQ(Shown(f.Label5, f.PanelCpuTemp), Named("coretemp temp1 \"Package id 0\""));
  EXPECT_EQ(Shown(f.Label1, f.PanelCpuFanRpm), Named("dell_smm fan1 \"Processor Fan\""));
  EXPECT_EQ(Shown(f.Label3, f.PanelSysFanRpm), ChannelShown{});
  // The captions stay the window's own.
  EXPECT_EQ(f.Label1->text(), "CPU Fan");
  EXPECT_EQ(f.Label5->text(), "CPU Temperature");

  const QString tip = form.Tray().SystemIcon()->toolTip();
  EXPECT_TRUE(tip.contains("CPU (Package id 0) ") && tip.contains(", CPU fan (Processor Fan) ") &&
              tip.contains(", System fan ") && !tip.contains("System fan ("))
      << tip.toStdString();
  form.OpenHistory();
  const QString history = form.HistoryWindow()->Plot->accessibleDescription();
  EXPECT_TRUE(history.contains("CPU temperature (Package id 0) ") && history.contains(", CPU fan (Processor Fan) ") &&
              history.contains(", system fan 0 RPM"))
      << history.toStdString();

  const ChannelLabels labels = ReadStatus(folder_ / "status.json").channelLabels;
  EXPECT_EQ(labels.cpuTemp, (ChannelLabel{"coretemp@coretemp.0", "temp1", "Package id 0", ""}));
  EXPECT_EQ(labels.cpuFan, (ChannelLabel{"dell_smm@dell_smm_hwmon", "fan1", "Processor Fan", "pwm1"}));
  EXPECT_EQ(labels.sysFan, std::nullopt);
}

// Once coretemp's reading fails three times the temperature comes from the
// monitor's channel, and the window names that channel from the next sample on.
TEST_F(LabelledKernelBoard, ATemperatureHandedToTheMonitorIsNamedByTheMonitorsChannel) {
  TFormMain& form = StartBoard(sim::MakeKernelBoard());
  form.ShowSample();
  const ui::MainWindowForm& f = form.Form();
  ASSERT_EQ(Shown(f.Label5, f.PanelCpuTemp), Named("coretemp temp1 \"Package id 0\""));
  sys_->Write(coretemp_ + "/temp1_input", "garbage\n");
  for (int i = 0; i < 3; ++i) form.ReadCpuTemperature(form.Channels().CPUTemp);
  form.ShowSample();
  EXPECT_EQ(Shown(f.Label5, f.PanelCpuTemp), Named("dell_smm temp1 \"CPU\""));
  EXPECT_TRUE(form.Tray().SystemIcon()->toolTip().contains("CPU (CPU) "))
      << form.Tray().SystemIcon()->toolTip().toStdString();
}

// Where no driver labels a channel (a board of chips on its ports; the KRN
// board's nct6799, which labels temperatures only), the window and the status
// name nothing more than before.
TEST_F(KernelBoard, OnlyWhatTheDriversLabelIsNamed) {
  const struct {
    const char* model;
    ChannelShown cpuTemp;
  } boards[] = {{"QRS", {}}, {"KRN", Named("coretemp temp1 \"Package id 0\"")}};
  for (const auto& board : boards) {
    SCOPED_TRACE(board.model);
    form_.reset();
    UseSampleSettings();
    TFormMain& form = StartSimulated(board.model);
    form.ShowSample();
    const ui::MainWindowForm& f = form.Form();
    EXPECT_EQ(Shown(f.Label5, f.PanelCpuTemp), board.cpuTemp);
    EXPECT_EQ(Shown(f.Label1, f.PanelCpuFanRpm), ChannelShown{});
    EXPECT_EQ(Shown(f.Label3, f.PanelSysFanRpm), ChannelShown{});
    const QString tip = form.Tray().SystemIcon()->toolTip();
    EXPECT_FALSE(tip.contains("fan (")) << tip.toStdString();
    const std::string json = testing::ReadFile(folder_ / "status.json");
    EXPECT_EQ(json.find("channelLabels") != std::string::npos, !board.cpuTemp.description.isEmpty()) << json;
  }
}

}  // namespace
}  // namespace corvane
