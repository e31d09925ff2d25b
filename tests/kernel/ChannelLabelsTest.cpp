// The kernel drivers' labels of the channels the window and the status name:
// what counts as a label, read once, and which channel each reading is on.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"
#include "engine/ChannelLabels.h"
#include "engine/CpuTemperatureSource.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "hw/kernel/KernelCpuTempIo.h"
#include "tests/support/SysfsFixture.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

using testing::SysfsFixture;

using testing::NoSettings;

// Lays out a hwmon tree on disk, opens the kernel-driver classes on it and compares the labels
// they report. One test works on a single HwmonMonitorIo and a single label file, case by case.
// The other joins a monitor and a processor sensor in one BoardDevices, has ReadChannelLabels pair
// them with the board's channel numbers, then follows a label into an alert. The SysfsFixture has
// to be filled before FindHwmonDevice or Detect, which look the devices up in it.
TEST(KernelLabels, OnlyAShortPrintableLabelIsTakenAndOnlyOnce) {
  const std::string longest(kMaxLabelLength, 'A');
  const struct {
    std::optional<std::string> text;  // none: the label file does not read
    // Empty means no label. Outer spaces go and inner ones stay; a control character, a non-ASCII
    // byte, a second line or one character over kMaxLabelLength refuses the whole text, so nothing
    // is cut to fit.
    std::string label;
  } cases[] = {
      {"CPUFAN\n", "CPUFAN"},
      {"  Processor Fan \n", "Processor Fan"},
      {longest + "\n", longest},
      {longest + "A\n", ""},
      {"CPU\x1b[2JFAN\n", ""},
      {"CPU\tFAN\n", ""},
      {"Ventilateur \xC3\xA0 CPU\n", ""},
      {"two\nlines\n", ""},
      {"\n", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SysfsFixture sys;
    const std::string at = sys.AddHwmon(0, "dell_smm", "dell_smm_hwmon");
    sys.Write(at + "/fan1_input", "2400\n");
    if (c.text)
      sys.Write(at + "/fan1_label", *c.text);
    else
      std::filesystem::create_directories(sys.Root() / at / "fan1_label");  // a read fails
    NoSettings settings;
    const HwmonMonitorIo monitor(settings, *FindHwmonDevice("dell_smm@dell_smm_hwmon"));
    EXPECT_EQ(monitor.FanLabel(1), c.label) << c.text.value_or("(fails)");
    // A directory stands at this path in the failing case, so the write below could not replace
    // it.
    if (!c.text) continue;
    // "Video Fan" would itself pass as a label, so a second look at the file would show, also
    // where the first text was refused.
    sys.Write(at + "/fan1_label", "Video Fan\n");
    EXPECT_EQ(monitor.FanLabel(1), c.label) << "read again: " << *c.text;
  }
}

// coretemp's package channel and an nct6799 whose CPU tachometer is labelled,
// its system fan's not.
TEST(KernelLabels, EachReadingIsNamedByItsOwnChannel) {
  SysfsFixture sys;
  const std::string coretemp = sys.AddHwmon(0, "coretemp", "coretemp.0");
  sys.Write(coretemp + "/temp1_input", "52000\n");
  sys.Write(coretemp + "/temp1_label", "Package id 0\n");
  const std::string monitor = sys.AddHwmon(1, "nct6799", "nct6775.656");
  sys.Write(monitor + "/temp2_input", "51000\n");
  sys.Write(monitor + "/temp2_label", "CPUTIN\n");
  sys.Write(monitor + "/fan2_input", "1800\n");
  sys.Write(monitor + "/fan2_label", "CPUFAN\n");
  sys.Write(monitor + "/fan3_input", "900\n");
  for (const char* pwm : {"pwm2", "pwm3"}) sys.Write(monitor + "/" + pwm, "128\n");

  NoSettings settings;
  BoardDevices devices;
  devices.HwMonitor = std::make_unique<HwmonMonitorIo>(settings, *FindHwmonDevice("nct6799@nct6775.656"));
  auto sensor = std::make_unique<KernelCpuTempIo>();
  ASSERT_TRUE(sensor->Detect());
  devices.TempSensor = std::move(sensor);
  // The CPU is on temp2, fan2 and pwm2 of the monitor, the system fan on the unlabelled fan3.
  const BoardChannels channels{.SYSFan = 3, .SYSFanCtrl = 3, .CPUFan = 2, .CPUTemp = 2, .CPUFanCtrl = 2};
  const BoardChannelLabels labels = ReadChannelLabels(devices, channels);

  const ChannelLabels onSensor = labels.For("kernel");
  // With the sensor in use the CPU temperature comes from coretemp, while the CPU fan still comes
  // from the monitor.
  EXPECT_EQ(onSensor.cpuTemp, (ChannelLabel{"coretemp@coretemp.0", "temp1", "Package id 0", ""}));
  EXPECT_EQ(onSensor.cpuFan, (ChannelLabel{"nct6799@nct6775.656", "fan2", "CPUFAN", "pwm2"}));
  EXPECT_EQ(onSensor.cpuFan->Described(), "nct6799 fan2 \"CPUFAN\"");
  EXPECT_EQ(onSensor.sysFan, std::nullopt);
  EXPECT_EQ(labels.For("monitor").cpuTemp, (ChannelLabel{"nct6799@nct6775.656", "temp2", "CPUTIN", ""}));

  // The sensor that stops answering is named by its label in the alert.
  struct Detail final : AlertSink {
    void Raise(AlertKind kind, const std::string& detail) override { raised.push_back(AlertText(kind, detail)); }
    std::vector<std::string> raised;
  } alerts;
  CpuTemperatureSource source;
  source.SetSensor(devices.TempSensor.get());
  source.SetAlerts(&alerts);
  sys.Write(coretemp + "/temp1_input", "x\n");
  // "x" is no number, so each read fails, and the whole run must raise exactly one alert.
  for (int read = 0; read < CpuTemperatureSource::kFailuresBeforeMonitor; ++read) source.Read();
  EXPECT_EQ(alerts.raised, std::vector<std::string>{"The CPU temperature sensor (Package id 0) stopped answering: "
                                                     "the hardware monitor's reading is used instead."});
}

}  // namespace
}  // namespace corvane
