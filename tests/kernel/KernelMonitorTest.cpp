// The kernel's hwmon devices as the program's monitor and CPU temperature
// source, on a folder laid out like /sys.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/KernelDiscovery.h"
#include "app/Settings.h"
#include "engine/CpuTemperatureSource.h"
#include "engine/FanChannels.h"
#include "hw/kernel/HwmonDevice.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "hw/kernel/KernelCpuTempIo.h"
#include "hw/kernel/SysfsAttribute.h"
#include "tests/support/SysfsFixture.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

using testing::SysfsFixture;

using testing::NoSettings;

// Runs the kernel-backed monitor and CPU sensor on a made-up sysfs tree, from parsing one
// attribute's text up to steering fans and giving them back. The tests check what a call returns
// and, where fans are steered, what ended up in the files. Fan control has an order:
// EnableFanControl keeps the values it finds and takes the outputs over, duties are set after
// that, and RestoreFanControl, or the helper once ArmFanRestore has been called, writes the kept
// values back. The last tests cover which processor channel is chosen and what happens when it
// stops reading.
TEST(AttributeText, OnlyADecimalLineIsANumber) {
  const struct {
    const char* text;
    // Nullopt means not a number, which is kept apart from 0. Only the first line counts, so
    // "999\n4\n" gives 999, while "12x" is refused whole and not read as 12.
    std::optional<long long> value;
  } cases[] = {
      {"45000\n", 45000}, {"-5", -5}, {"+3\n", 3}, {"999\n\n", 999}, {"999\n4\n", 999},
      {"", std::nullopt}, {"N/A\n", std::nullopt}, {"12x", std::nullopt}, {" \n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAttributeInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(HwmonDevices, KnownByNameAndParentWhereverTheyAreNumbered) {
  SysfsFixture sys;
  // hwmon10 is made before hwmon2, yet the list must come in numeric order; sorted as text,
  // hwmon10 would be first.
  sys.AddHwmon(10, "nct6799", "nct6775.656");
  sys.AddHwmon(2, "w83627hf", "w83627hf.656", /*inDevice=*/true);
  const std::vector<HwmonDevice> devices = ListHwmonDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Identity(), "w83627hf@w83627hf.656");
  // This device keeps its files in the device subfolder, so its attribute path is not its class
  // folder.
  EXPECT_EQ(devices[0].attributePath, "class/hwmon/hwmon2/device");
  EXPECT_EQ(devices[1].Identity(), "nct6799@nct6775.656");
  EXPECT_EQ(devices[1].Attribute("pwm2"), "class/hwmon/hwmon10/pwm2");
  const std::optional<HwmonDevice> found = FindHwmonDevice("nct6799@nct6775.656");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->classPath, "class/hwmon/hwmon10");
  // The driver name matches here, but a different parent makes it a different device.
  EXPECT_FALSE(FindHwmonDevice("nct6799@nct6775.657"));
}

// An nct6799 with two fans on pwm1/fan1 and pwm2/fan2.
class HwmonMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    at_ = sys_.AddHwmon(3, "nct6799", "nct6775.656");
    sys_.Write(at_ + "/temp1_input", "45500\n");
    sys_.Write(at_ + "/temp1_label", "SYSTIN\n");
    sys_.Write(at_ + "/temp2_input", "N/A\n");
    sys_.Write(at_ + "/fan1_input", "1350\n");
    sys_.Write(at_ + "/fan2_input", "garbage\n");
    sys_.Write(at_ + "/in0_input", "1192\n");
    // 77 and 5 differ from the 255 and 1 that taking control writes, so the files show whether
    // they were put back.
    for (const char* pwm : {"pwm1", "pwm2"}) {
      sys_.Write(at_ + "/" + std::string(pwm), "77\n");
      sys_.Write(at_ + "/" + std::string(pwm) + "_enable", "5\n");
    }
  }
  // Gives the text as it stands, newline included: "77\n" is still the fixture's own, "77" has
  // been written since.
  std::string Attribute(const std::string& name) const { return sys_.Read(at_ + "/" + name); }

  SysfsFixture sys_;
  std::string at_;
  NoSettings settings_;
};

TEST_F(HwmonMonitor, ReadsTheKernelsUnitsAndCountsGarbageAsAFailedRead) {
  HwmonMonitorIo monitor(settings_, *FindHwmonDevice("nct6799@nct6775.656"));
  ASSERT_TRUE(monitor.Detect());
  EXPECT_EQ(monitor.MaxDuty, 255);
  double celsius = -1, volts = -1;
  int rpm = -1;
  EXPECT_TRUE(monitor.ReadTemperature1(celsius));
  EXPECT_DOUBLE_EQ(celsius, 45.5);
  EXPECT_EQ(monitor.TemperatureLabel(1), "SYSTIN");
  EXPECT_TRUE(monitor.ReadFanRpm1(rpm));
  EXPECT_EQ(rpm, 1350);
  EXPECT_TRUE(monitor.ReadVcore(volts));
  // The file's 1192 millivolts come out as 1.19, not 1.192: the voltage is given to two decimals.
  EXPECT_DOUBLE_EQ(volts, 1.19);
  // celsius still holds 45.5 from the read above, so the 0 below shows that a failed read clears
  // the result.
  EXPECT_FALSE(monitor.ReadTemperature2(celsius));
  EXPECT_EQ(celsius, 0.0);
  EXPECT_FALSE(monitor.ReadFanRpm2(rpm));
  EXPECT_EQ(rpm, 0);  // the stalled-fan logic takes it from here
  EXPECT_FALSE(monitor.ReadTemperature3(celsius));  // absent
  // The file stays open: a new value is read from it.
  sys_.Write(at_ + "/temp1_input", "51000\n");
  EXPECT_TRUE(monitor.ReadTemperature1(celsius));
  EXPECT_DOUBLE_EQ(celsius, 51.0);
}

TEST_F(HwmonMonitor, TakesSoftwareControlAndPutsBackWhatItFound) {
  {
    HwmonMonitorIo monitor(settings_, *FindHwmonDevice("nct6799@nct6775.656"));
    monitor.EnableFanControl();
    // The second call must not take the 255 and 1 written by the first for the original values, or
    // the restore below would leave the fans in manual mode at full speed.
    monitor.EnableFanControl();  // again, as after a resume from sleep
    EXPECT_TRUE(monitor.Steerable(1));
    EXPECT_TRUE(monitor.Steerable(2));
    EXPECT_FALSE(monitor.Steerable(3));
    EXPECT_EQ(Attribute("pwm1_enable"), "1");
    EXPECT_EQ(Attribute("pwm1"), "255");
    EXPECT_TRUE(monitor.SetFanDuty2(300));  // clamped to the top
    EXPECT_TRUE(monitor.SetFanDuty1(100));
    int duty = 0;
    EXPECT_TRUE(monitor.GetFanDuty1(duty));
    EXPECT_EQ(duty, 100);
    EXPECT_EQ(Attribute("pwm2"), "255");
    monitor.RestoreFanControl();
  }
  for (const char* pwm : {"pwm1", "pwm2"}) {
    EXPECT_EQ(Attribute(pwm), "77");
    EXPECT_EQ(Attribute(std::string(pwm) + "_enable"), "5");
  }
}

TEST_F(HwmonMonitor, TheHelperPutsTheFansBackWhenTheProgramDies) {
  HwmonMonitorIo monitor(settings_, *FindHwmonDevice("nct6799@nct6775.656"));
  monitor.EnableFanControl();
  // Arming comes after EnableFanControl, when pwm1 already reads 255; the list still holds 77 and
  // 5, so it is made from the kept values and not from the files as they are now.
  ASSERT_TRUE(monitor.ArmFanRestore());
  const std::vector<driver::AttributeWrite> expected{{at_ + "/pwm1", 77}, {at_ + "/pwm1_enable", 5},
                                                      {at_ + "/pwm2", 77}, {at_ + "/pwm2_enable", 5}};
  EXPECT_EQ(sys_.Session().AttributeRestoreList(), expected);
  monitor.SetFanDuty1(40);
  // Stands for the program's death: RestoreFanControl is not called, so the session has to write
  // its list, over the duty of 40 as well.
  sys_.Disconnect();
  EXPECT_EQ(Attribute("pwm1"), "77");
  EXPECT_EQ(Attribute("pwm1_enable"), "5");
}

TEST_F(HwmonMonitor, APwmRefusingManualModeIsNotSteered) {
  // pwm2's enable leads out of the tree: the helper refuses to write it.
  const std::filesystem::path outside = sys_.Root().string() + "-outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "pwm2_enable") << "2\n";
  // The name has to be free first, since create_symlink fails on an existing file.
  std::filesystem::remove(sys_.Root() / at_ / "pwm2_enable");
  std::filesystem::create_symlink(outside / "pwm2_enable", sys_.Root() / at_ / "pwm2_enable");
  HwmonMonitorIo monitor(settings_, *FindHwmonDevice("nct6799@nct6775.656"));
  monitor.EnableFanControl();
  EXPECT_TRUE(monitor.Steerable(1));
  EXPECT_FALSE(monitor.Steerable(2));
  EXPECT_FALSE(monitor.SetFanDuty2(10));
  EXPECT_EQ(Attribute("pwm2"), "77\n");  // never written
  EXPECT_EQ(testing::ReadFile(outside / "pwm2_enable"), "2\n");
  // This folder lies beside the fixture's tree, not in it, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

TEST_F(HwmonMonitor, ADeviceThatWentIsLeftToItsChip) {
  HwmonMonitorIo monitor(settings_, *FindHwmonDevice("nct6799@nct6775.656"));
  monitor.EnableFanControl();
  monitor.SetFanDuty1(40);
  EXPECT_FALSE(monitor.Gone());
  // The driver unloads: its folder goes (a simulated tree empties the files first).
  const std::filesystem::path folder = std::filesystem::canonical(sys_.Root() / at_);
  // The monitor keeps its files open, and on an ordinary file system a deleted file can still be
  // read through an open handle. Emptied, it gives no number.
  for (const auto& file : std::filesystem::directory_iterator(folder))
    if (file.is_regular_file()) std::filesystem::resize_file(file.path(), 0);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(monitor.Gone());
  int rpm = -1;
  EXPECT_FALSE(monitor.ReadFanRpm1(rpm));
  EXPECT_EQ(rpm, 0);
  monitor.RestoreFanControl();  // writes nothing, crashes nothing
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A fan controller with seven outputs, its fans on the second and the fifth:
// those are found and steered by number like the first three, a channel
// beyond the device is none.
TEST(HwmonFanChannels, EveryOutputOfTheDeviceIsAChannel) {
  SysfsFixture sys;
  const std::string at = sys.AddHwmon(0, "nct6799", "nct6775.656");
  for (int n = 1; n <= 7; ++n) {
    const std::string pwm = at + "/pwm" + std::to_string(n);
    sys.Write(pwm, "77\n");
    sys.Write(pwm + "_enable", "5\n");
    sys.Write(at + "/fan" + std::to_string(n) + "_input", n == 2 ? "900\n" : n == 5 ? "1250\n" : "0\n");
  }
  const std::filesystem::path settings = sys.Root() / "Corvane.ini";
  SetSettingsFilePath(settings.string());
  FillKernelBoardSettings("Board");
  EXPECT_EQ(ReadIniString("Board", "CPUFan"), "2");
  EXPECT_EQ(ReadIniString("Board", "SYSFan"), "5");
  EXPECT_EQ(ReadIniString("Board", "SYSFanCtrl"), "5");
  // The settings path is shared by the whole process, so it must not keep pointing into this
  // test's tree.
  SetSettingsFilePath({});

  NoSettings none;
  HwmonMonitorIo monitor(none, *FindHwmonDevice("nct6799@nct6775.656"));
  EXPECT_EQ(monitor.ChannelCount(), 7);
  monitor.EnableFanControl();
  EXPECT_TRUE(monitor.Steerable(7));
  WriteFanDuty(&monitor, 5, 100);
  EXPECT_EQ(sys.Read(at + "/pwm5"), "100");
  EXPECT_EQ(ReadFanDuty(&monitor, 5, -1), 100);
  EXPECT_EQ(ReadFanRpm(&monitor, 5), 1250);
  // One past the seven channels: the write has no effect, the duty read gives the caller's
  // fallback of -1 and the speed is 0.
  WriteFanDuty(&monitor, 8, 100);
  EXPECT_EQ(ReadFanDuty(&monitor, 8, -1), -1);
  EXPECT_EQ(ReadFanRpm(&monitor, 8), 0);
  monitor.RestoreFanControl();
  EXPECT_EQ(sys.Read(at + "/pwm5"), "77");
  // Output 7 was never given a duty, but EnableFanControl took it over too, so its mode has to
  // come back.
  EXPECT_EQ(sys.Read(at + "/pwm7_enable"), "5");
}

// The processor sensor of each kernel driver, and which of its channels is the package's.
TEST(KernelCpuTemperature, ThePackageChannelOfEachProcessorDriver) {
  const struct {
    const char* driver;
    std::vector<std::pair<const char*, const char*>> channels;  // label, millidegrees
    // Whole degrees, cut and not rounded: 61500 gives 61. Tdie wins over Tctl where both exist,
    // and Tctl over Tccd1.
    int expected;
  } cases[] = {
      {"coretemp", {{"Core 0", "40000"}, {"Package id 0", "52000"}, {"Core 1", "41000"}}, 52},
      {"k10temp", {{"Tctl", "61000"}, {"Tdie", "51000"}}, 51},
      {"k10temp", {{"Tctl", "61500"}, {"Tccd1", "50000"}}, 61},
      {"k8temp", {{"", "47000"}}, 47},
  };
  for (const auto& c : cases) {
    SysfsFixture sys;
    // A temperature device that is no processor sensor comes first in the tree; taking it would
    // give 27.
    sys.AddHwmon(0, "acpitz", "LNXTHERM:00");
    sys.Write("class/hwmon/hwmon0/temp1_input", "27800\n");
    const std::string at = sys.AddHwmon(1, c.driver, std::string(c.driver) + ".0");
    int channel = 1;
    for (const auto& [label, milli] : c.channels) {
      sys.Write(at + "/temp" + std::to_string(channel) + "_input", std::string(milli) + "\n");
      // An empty label writes no label file, so the k8temp channel has to be found without one.
      if (*label) sys.Write(at + "/temp" + std::to_string(channel) + "_label", std::string(label) + "\n");
      ++channel;
    }
    KernelCpuTempIo sensor;
    ASSERT_TRUE(sensor.Detect()) << c.driver;
    EXPECT_EQ(sensor.TryReadRemoteTemperature(), c.expected) << c.driver;
  }
}

TEST(KernelCpuTemperature, AFailingSensorGivesTheLastReadingThenTheMonitor) {
  SysfsFixture sys;
  const std::string at = sys.AddHwmon(0, "coretemp", "coretemp.0");
  sys.Write(at + "/temp1_input", "55000\n");
  sys.Write(at + "/temp1_label", "Package id 0\n");
  KernelCpuTempIo sensor;
  ASSERT_TRUE(sensor.Detect());
  CpuTemperatureSource source;
  source.SetSensor(&sensor);
  EXPECT_EQ(source.Read(), 55.0);
  EXPECT_EQ(source.Name(), "kernel");
  sys.Write(at + "/temp1_input", "x\n");
  EXPECT_EQ(source.Read(), 55.0);
  EXPECT_EQ(source.Read(), 55.0);
  // The first two failures repeat the last good 55; the third gives no value, and the name changes
  // to the monitor.
  EXPECT_EQ(source.Read(), std::nullopt);
  EXPECT_EQ(source.Name(), "monitor");
  sys.Write(at + "/temp1_input", "56000\n");
  // The sensor is still asked after it was given up, so one good reading brings it back.
  EXPECT_EQ(source.Read(), 56.0);
}

TEST(KernelCpuTemperature, NoProcessorSensorIsNoSource) {
  SysfsFixture sys;
  // A drive's sensor has a readable temperature too, but it must not pass for the processor's.
  sys.AddHwmon(0, "nvme", "nvme0");
  sys.Write("class/hwmon/hwmon0/temp1_input", "38850\n");
  KernelCpuTempIo sensor;
  EXPECT_FALSE(sensor.Detect());
}

}  // namespace
}  // namespace corvane
