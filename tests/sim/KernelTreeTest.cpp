// The simulated kernel board's /sys tree: what a driver writes reaches the
// machine, and the machine's state shows in the attributes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/kernel/KernelTree.h"
#include "tests/sim/SimTestSupport.h"
#include "tests/support/FileText.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class KernelTreeTest : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side apart. Tests within one process share
  // the path, so leftovers are removed first.
  KernelTreeTest() : root_(fs::path(::testing::TempDir()) / ("corvane-tree-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
  }
  ~KernelTreeTest() override { fs::remove_all(root_); }

  // Conversion stops at the attribute's line end, and text that does not start with a number
  // throws, which fails the test.
  long long Value(const std::string& relative) const {
    return std::stoll(testing::ReadFile(root_ / relative));
  }
  void Set(const std::string& relative, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next Refresh.
    std::ofstream(root_ / relative, std::ios::trunc) << text;
  }
  std::string Monitor(const std::string& attribute) const {
    return sim::KernelTree::MonitorPath() + "/" + attribute;
  }

  // Members are built in this order and destroyed in reverse, so the virtual clock is in place
  // before the machine starts and outlasts it.
  testing::VirtualTime time_;
  fs::path root_;
  std::shared_ptr<sim::Machine> machine_ = std::make_shared<sim::Machine>();
};

TEST_F(KernelTreeTest, LaidOutLikeSysWithTheDevicesLinkedFromTheirClass) {
  sim::KernelTree tree(root_.string(), machine_);
  EXPECT_EQ(testing::ReadFile(root_ / "class/dmi/id/board_name"), "Corvane KRN-760 Kernel Board\n");
  const struct {
    const char* link;
    const char* name;
    const char* device;
  } devices[] = {{"hwmon0", "nvme\n", "nvme0"}, {"hwmon1", "coretemp\n", "coretemp.0"},
                 {"hwmon2", "nct6799\n", "nct6775.656"}};
  for (const auto& d : devices) {
    const fs::path hwmon = root_ / "class/hwmon" / d.link;
    EXPECT_TRUE(fs::is_symlink(hwmon)) << d.link;
    EXPECT_EQ(testing::ReadFile(hwmon / "name"), d.name);
    EXPECT_EQ(fs::canonical(hwmon / "device").filename(), d.device);
  }
  EXPECT_EQ(testing::ReadFile(root_ / "class/hwmon/hwmon1/temp1_label"), "Package id 0\n");
  // The cpufreq files count in kHz, so this is 3.6 GHz.
  EXPECT_EQ(Value("devices/system/cpu/cpufreq/policy3/cpuinfo_max_freq"), 3600000);
  // In the hwmon convention 0 is full speed, 1 is manual and higher values are automatic, so the
  // tree starts with the chip in control.
  EXPECT_EQ(Value(Monitor("pwm1_enable")), 5);
}

TEST_F(KernelTreeTest, TheFanFollowsThePwmWrittenInManualMode) {
  sim::KernelTree tree(root_.string(), machine_);
  Set(Monitor("pwm1_enable"), "1");
  Set(Monitor("pwm1"), "255");
  // Refresh works both ways: this one carries the written attributes to the machine, and the one
  // after the 30 virtual seconds publishes the speed the fan has reached. Without the second,
  // fan1_input would still show the old speed.
  tree.Refresh();
  time_.Run(30);
  tree.Refresh();
  const long long full = Value(Monitor("fan1_input"));
  EXPECT_NEAR(static_cast<double>(full), 4800, 150);
  // 64 of 255 is about 25 % duty, so the fan slows down while the mode stays manual.
  Set(Monitor("pwm1"), "64");
  tree.Refresh();
  time_.Run(30);
  tree.Refresh();
  EXPECT_LT(Value(Monitor("fan1_input")), full * 2 / 3);
  // Full speed mode, whatever the pwm.
  Set(Monitor("pwm1_enable"), "0");
  tree.Refresh();
  time_.Run(30);
  tree.Refresh();
  EXPECT_NEAR(static_cast<double>(Value(Monitor("fan1_input"))), 4800, 150);
}

TEST_F(KernelTreeTest, CappedClocksRunCooler) {
  sim::KernelTree tree(root_.string(), machine_);
  machine_->SetLoadPercent(100);
  time_.Run(600);
  tree.Refresh();
  const long long hot = Value("class/hwmon/hwmon1/temp1_input");
  // The attribute is in thousandths of a degree, hence the division here and the 5000, meaning 5
  // degrees, at the end.
  EXPECT_NEAR(static_cast<double>(hot) / 1000.0, machine_->Snapshot().cpuTempC, 0.5);
  // The cap is a third of the 3600000 maximum and is written to all four policies.
  for (int k = 0; k < 4; ++k) Set("devices/system/cpu/cpufreq/policy" + std::to_string(k) + "/scaling_max_freq", "1200000");
  tree.Refresh();
  time_.Run(600);
  tree.Refresh();
  EXPECT_LT(Value("class/hwmon/hwmon1/temp1_input"), hot - 5000);
}

TEST_F(KernelTreeTest, AnUnloadedDriverTakesItsFilesAndLeavesTheFansToTheChip) {
  sim::KernelTree tree(root_.string(), machine_);
  Set(Monitor("pwm1_enable"), "1");
  Set(Monitor("pwm1"), "0");
  tree.Refresh();
  time_.Run(30);
  EXPECT_LT(machine_->Snapshot().fans[0].rpm, 1.0);
  // The file is opened before the unload so that a handle already held is tested as well as the
  // missing path.
  std::ifstream open(root_ / Monitor("fan1_input"));
  tree.UnloadMonitorDriver();
  EXPECT_FALSE(fs::exists(root_ / "class/hwmon/hwmon2"));
  EXPECT_FALSE(fs::exists(root_ / Monitor("name")));
  std::string text;
  EXPECT_FALSE(std::getline(open, text));  // an open file reads nothing more
  time_.Run(30);
  // No Refresh runs after the unload, so the unload itself must hand the fan back; otherwise it
  // would stay stopped at pwm 0.
  EXPECT_GT(machine_->Snapshot().fans[0].rpm, 1000.0);  // on the chip's own curve again
}

TEST_F(KernelTreeTest, AFaultShowsInsteadOfTheReading) {
  sim::KernelTree tree(root_.string(), machine_);
  tree.SetFault("class/hwmon/hwmon1/temp1_input", "garbage");
  // A fault set or cleared shows only after the next Refresh, which writes the text with a line
  // end added.
  tree.Refresh();
  EXPECT_EQ(testing::ReadFile(root_ / "class/hwmon/hwmon1/temp1_input"), "garbage\n");
  tree.ClearFault("class/hwmon/hwmon1/temp1_input");
  tree.Refresh();
  EXPECT_GT(Value("class/hwmon/hwmon1/temp1_input"), 20000);
}

}  // namespace
}  // namespace corvane
