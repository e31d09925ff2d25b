// Writes of kernel attributes: what the helper lets through, and the cpufreq
// caps that stand in for chipset throttling.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "helper/AttributeServer.h"
#include "helper/ClientSession.h"
#include "helper/Privileges.h"
#include "helper/RequestServer.h"
#include "sim/Board.h"
#include "hw/kernel/AttributeWrites.h"
#include "hw/kernel/CpufreqThrottIo.h"
#include "tests/support/SysfsFixture.h"

namespace corvane {
namespace {

using testing::SysfsFixture;

// A policy of a 3.6 GHz processor listing its frequencies (kHz).
void AddPolicy(SysfsFixture& sys, int number, bool listed = true) {
  // Each number gets a policy folder of its own, so a test can add several and give them different
  // caps afterwards.
  const std::string at = "devices/system/cpu/cpufreq/policy" + std::to_string(number);
  // This and cpuinfo_min_freq bound what the helper accepts for scaling_max_freq: with these
  // values 3600001 and 700000 are both refused.
  sys.Write(at + "/cpuinfo_max_freq", "3600000\n");
  sys.Write(at + "/cpuinfo_min_freq", "800000\n");
  sys.Write(at + "/scaling_max_freq", "3600000\n");
  // Without the list there is no set of frequencies to round to, which is the situation of the
  // intel_pstate test.
  if (listed) sys.Write(at + "/scaling_available_frequencies", "3600000 2800000 2000000 1400000 800000 \n");
}

TEST(AttributeServer, WritesOnlyFanAndCapAttributesWithinTheirRangesInsideTheRoot) {
  SysfsFixture sys;
  const std::string hwmon = sys.AddHwmon(0, "nct6799", "nct6775.656");
  // temp1_input exists as well, so its refusal in the table comes from its name and not from a
  // missing file.
  for (const char* name : {"/pwm1", "/pwm1_enable", "/temp1_input"}) sys.Write(hwmon + name, "0\n");
  AddPolicy(sys, 0);
  sys.Write("devices/system/cpu/intel_pstate/max_perf_pct", "100\n");
  sys.Write("devices/system/cpu/intel_pstate/min_perf_pct", "20\n");
  sys.Write("devices/platform/nct6775.656/pwm1", "0\n");  // not reached through class/hwmon
  const std::filesystem::path outside = sys.Root().string() + "-outside";
  std::filesystem::create_directories(outside);
  // The target carries an allowed name and an allowed value; the one thing wrong with it is that
  // the link leads out of the root.
  std::ofstream(outside / "pwm3") << "0\n";
  std::filesystem::create_symlink(outside / "pwm3", sys.Root() / "class/hwmon/hwmon0/pwm3");

  // Most refusals differ from an accepted write in a single point. Duty 255 passes and 256 does
  // not, mode 1 passes and 6 does not, and the percentage is refused at 0 and at 101. The path
  // with ".." names a file that exists, but it is not reached in the permitted form.
  const struct {
    const char* path;
    std::uint32_t value;
    bool served;
  } cases[] = {
      {"class/hwmon/hwmon0/pwm1", 128, true},
      {"class/hwmon/hwmon0/pwm1", 255, true},
      {"class/hwmon/hwmon0/pwm1", 256, false},
      {"class/hwmon/hwmon0/pwm1_enable", 1, true},
      {"class/hwmon/hwmon0/pwm1_enable", 6, false},
      {"class/hwmon/hwmon0/temp1_input", 1, false},
      {"class/hwmon/hwmon0/pwm2", 1, false},  // absent
      {"class/hwmon/hwmon0/pwm3", 1, false},  // a link out of the root
      {"class/hwmon/hwmon0/../../devices/platform/nct6775.656/pwm1", 1, false},
      {"devices/platform/nct6775.656/pwm1", 1, false},
      {"/class/hwmon/hwmon0/pwm1", 1, false},
      {"devices/system/cpu/cpufreq/policy0/scaling_max_freq", 2000000, true},
      {"devices/system/cpu/cpufreq/policy0/scaling_max_freq", 3600001, false},
      {"devices/system/cpu/cpufreq/policy0/scaling_max_freq", 700000, false},
      {"devices/system/cpu/cpufreq/policy0/scaling_min_freq", 800000, false},
      {"devices/system/cpu/intel_pstate/max_perf_pct", 50, true},
      {"devices/system/cpu/intel_pstate/max_perf_pct", 0, false},
      {"devices/system/cpu/intel_pstate/max_perf_pct", 101, false},
      {"devices/system/cpu/intel_pstate/min_perf_pct", 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " = " + std::to_string(c.value));
    // Taken anew for each case because the cases share one tree: when 256 is refused, pwm1 already
    // holds the 255 of the case before, and that must stay.
    const std::string before = sys.Read(c.path);
    EXPECT_EQ(WriteKernelAttribute(c.path, c.value), c.served);
    if (c.served) {
      EXPECT_EQ(sys.Read(c.path), std::to_string(c.value));
    } else if (std::filesystem::exists(sys.Root() / c.path)) {
      // Checked only where the file exists, since the absent pwm2 has no content to compare.
      EXPECT_EQ(sys.Read(c.path), before);
    }
  }
  // Read by its own path, past the link, to show that nothing outside the tree was changed.
  EXPECT_EQ(testing::ReadFile(outside / "pwm3"), "0\n");
  // A restore list holding one refused write is refused whole.
  const std::vector<driver::AttributeWrite> mixed{{"class/hwmon/hwmon0/pwm1", 10}, {"class/hwmon/hwmon0/pwm3", 10}};
  int owner = 0;
  EXPECT_FALSE(SetKernelRestoreWrites(&owner, mixed));
  EXPECT_TRUE(sys.Session().AttributeRestoreList().empty());
  std::filesystem::remove_all(outside);
}

// The helper drops its privileges once ready, and the kernel's attribute files
// stay root's, mode 0644: the attributes there at its start are still written,
// one that came later is not, and the ranges still hold.
TEST(AttributeServer, WritesTheAttributesFoundAtItsStartAfterDroppingPrivileges) {
  SysfsFixture sys;
  const std::string hwmon = sys.AddHwmon(0, "nct6799", "nct6775.656");
  sys.Write(hwmon + "/pwm1", "255\n");
  AddPolicy(sys, 0);
  const std::string cap = "devices/system/cpu/cpufreq/policy0/scaling_max_freq";
  // The moment of construction decides: pwm1 and the cap exist by now, while pwm2 is created on
  // the next line and therefore stays unwritable. Moving this line would change what the test
  // proves.
  AttributeServer attributes(sys.Root().string());
  sys.Write(hwmon + "/pwm2", "255\n");
  // Read permission for all and write permission for none, so an unprivileged process cannot open
  // these files for writing. A write then succeeds only through a descriptor opened earlier.
  for (const std::string& file : {hwmon + "/pwm1", hwmon + "/pwm2", cap})
    std::filesystem::permissions(sys.Root() / file, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  const struct {
    std::string path;
    std::uint32_t value;
    bool served;
  } cases[] = {{hwmon + "/pwm1", 100, true}, {hwmon + "/pwm1", 300, false}, {hwmon + "/pwm2", 100, false},
               {cap, 2000000, true}};
  // The privileges are dropped in a child because the process that gives them up cannot take them
  // back, and the test process still has its tree to check and remove.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    // Root passes over the file modes, so the drop is needed for the test to mean anything; any
    // other user skips it. Exit code 255 sets the bits of all the cases, which fails the ones
    // expected to be refused.
    if (::geteuid() == 0 && !DropPrivileges("nobody", error)) ::_exit(255);
    int served = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      std::vector<std::uint8_t> entry(driver::attribute::kEntryLength);
      // Each served case sets the bit of its index, since an exit code is all that the child
      // reports. The expected result is 9: bit 0 for pwm1 and bit 3 for the cap.
      if (driver::EncodeAttributeWrite({cases[i].path, cases[i].value}, entry) &&
          attributes.Serve(driver::kWriteAttribute, entry))
        served |= 1 << i;
    }
    ::_exit(served);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, and its status must not be read as a set of bits.
  ASSERT_TRUE(WIFEXITED(status));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((WEXITSTATUS(status) >> i & 1) != 0, cases[i].served) << cases[i].path << " = " << cases[i].value;
  EXPECT_EQ(sys.Read(hwmon + "/pwm1"), "100");
  // The newline is still there, so the file was never written; the two served files hold the bare
  // number.
  EXPECT_EQ(sys.Read(hwmon + "/pwm2"), "255\n");
  EXPECT_EQ(sys.Read(cap), "2000000");
}

// Two programs on one helper: the first that writes a fan attribute holds the
// control lease, and the other's writes, direct or in a restore list, are refused.
TEST(AttributeServer, OnlyTheControlLeasesHolderWritesAttributes) {
  SysfsFixture sys;
  const std::string hwmon = sys.AddHwmon(0, "nct6799", "nct6775.656");
  sys.Write(hwmon + "/pwm1", "0\n");
  sim::Board noChips;
  // Both sessions share this server and the attribute server, as two connections to one helper do.
  // With servers of their own they could not contend for one lease.
  RequestServer requests(noChips, PortAllowList{}, {}, ControlledRegisters{});
  AttributeServer attributes(sys.Root().string());
  ClientSession first(requests, {}, &attributes), second(requests, {}, &attributes);
  const auto write = [](ClientSession& client, std::uint32_t value) {
    std::vector<std::uint8_t> entry(driver::attribute::kEntryLength);
    // Encoding comes first and must succeed, so a false result from this lambda means either an
    // entry that could not be encoded or a refusal by the session.
    return driver::EncodeAttributeWrite({"class/hwmon/hwmon0/pwm1", value}, entry) &&
           client.Serve(driver::kWriteAttribute, entry);
  };
  ASSERT_TRUE(write(first, 100));
  EXPECT_FALSE(write(second, 200));
  // The value 5 is within range and the path is allowed, so the refusal below is due to the lease
  // alone.
  auto list = *driver::EncodeAttributeRestore(std::vector<driver::AttributeWrite>{{"class/hwmon/hwmon0/pwm1", 5}});
  EXPECT_FALSE(second.Serve(driver::kSetAttributeRestore, list));
  EXPECT_EQ(sys.Read("class/hwmon/hwmon0/pwm1"), "100");
  first.Close();  // the lease ends with its connection
  // The same write that was refused above now passes, with nothing changed but the first session's
  // end.
  EXPECT_TRUE(write(second, 200));
  second.Close();
}

// The share is taken of 3600000 and then rounded down to a listed frequency: 87.5 percent is
// 3150000, so 2800000; 75 percent is 2700000, so 2000000. For 12.5 percent the share is 450000,
// below the whole list, and the lowest entry is used.
TEST(CpufreqCaps, TheNearestListedFrequencyAtOrBelowTheShare) {
  const std::vector<long long> listed{3600000, 2800000, 2000000, 1400000, 800000};
  const struct {
    double percent;
    long long khz;
  } cases[] = {{100.0, 3600000}, {87.5, 2800000}, {75.0, 2000000}, {50.0, 1400000},
               {37.5, 800000},   {12.5, 800000}};
  for (const auto& c : cases) EXPECT_EQ(cpufreq::CapKhz(c.percent, 3600000, listed), c.khz) << c.percent;
  // With no list there is nothing to round to, and the computed share itself is the cap.
  EXPECT_EQ(cpufreq::CapKhz(87.5, 3600000, {}), 3150000);
}

TEST(CpufreqThrottle, CapsEveryPolicyReportsTheStepAndPutsBackTheCapsFound) {
  SysfsFixture sys;
  AddPolicy(sys, 0);
  AddPolicy(sys, 1);
  // The second policy starts with a lower cap than the first, so a restore that gave both the same
  // value, or the processor's maximum, would be noticed.
  sys.Write("devices/system/cpu/cpufreq/policy1/scaling_max_freq", "2800000\n");
  {
    CpufreqThrottIo throttle;
    ASSERT_TRUE(throttle.Detect());
    EXPECT_EQ(throttle.PolicyNames(), (std::vector<std::string>{"policy0", "policy1"}));
    // Before the first change the throttle reports 100 percent, even though policy1 was found with
    // a cap below its maximum.
    EXPECT_DOUBLE_EQ(throttle.GetThrottlePercent(), 100.0);
    // 60 is not a step the throttle knows; it is refused and not rounded to a neighbour.
    EXPECT_FALSE(throttle.SetThrottlePercent(60.0));
    ASSERT_TRUE(throttle.SetThrottlePercent(50.0));
    EXPECT_EQ(sys.Read("devices/system/cpu/cpufreq/policy0/scaling_max_freq"), "1400000");
    EXPECT_EQ(sys.Read("devices/system/cpu/cpufreq/policy1/scaling_max_freq"), "1400000");
    EXPECT_DOUBLE_EQ(throttle.GetThrottlePercent(), 50.0);
    ASSERT_TRUE(throttle.SetThrottlePercent(12.5));  // the same frequency as 25 and 37.5
    // The step cannot be worked out from the files, because several steps give 800000. The
    // throttle has to remember which one was set.
    EXPECT_DOUBLE_EQ(throttle.GetThrottlePercent(), 12.5);
    // These are the caps from before the first change. The second SetThrottlePercent must not
    // replace them with the 1400000 that the first one wrote.
    const std::vector<driver::AttributeWrite> saved{
        {"devices/system/cpu/cpufreq/policy0/scaling_max_freq", 3600000},
        {"devices/system/cpu/cpufreq/policy1/scaling_max_freq", 2800000}};
    EXPECT_EQ(sys.Session().AttributeRestoreList(), saved);
  }
  EXPECT_EQ(sys.Read("devices/system/cpu/cpufreq/policy0/scaling_max_freq"), "3600000");
  EXPECT_EQ(sys.Read("devices/system/cpu/cpufreq/policy1/scaling_max_freq"), "2800000");
  // The list has to be withdrawn along with the restore; otherwise the helper could later write
  // old caps over newer ones.
  EXPECT_TRUE(sys.Session().AttributeRestoreList().empty());
}

TEST(CpufreqThrottle, IntelPstateTakesTheCapAsAWholePercentage) {
  SysfsFixture sys;
  AddPolicy(sys, 0, /*listed=*/false);
  sys.Write("devices/system/cpu/intel_pstate/status", "active\n");
  sys.Write("devices/system/cpu/intel_pstate/max_perf_pct", "100\n");
  // Held by pointer so that the test decides when the destructor runs: after the connection was
  // lost and made again.
  auto throttle = std::make_unique<CpufreqThrottIo>();
  ASSERT_TRUE(throttle->Detect());
  EXPECT_TRUE(throttle->UsesIntelPstate());
  ASSERT_TRUE(throttle->SetThrottlePercent(87.5));
  // The file takes whole numbers, so 87.5 is written as 87, while GetThrottlePercent still reports
  // the exact step.
  EXPECT_EQ(sys.Read("devices/system/cpu/intel_pstate/max_perf_pct"), "87");
  // The newline shows that the policy's own cap was left alone: with intel_pstate the percentage
  // is written instead of the frequency, not in addition to it.
  EXPECT_EQ(sys.Read("devices/system/cpu/cpufreq/policy0/scaling_max_freq"), "3600000\n");
  EXPECT_DOUBLE_EQ(throttle->GetThrottlePercent(), 87.5);
  // Killed: the helper puts the cap back.
  sys.Disconnect();
  EXPECT_EQ(sys.Read("devices/system/cpu/intel_pstate/max_perf_pct"), "100");
  // The throttle's destructor runs next and should find a connected helper again.
  sys.Connect();
  throttle.reset();
}

TEST(CpufreqThrottle, NoCpufreqIsNoThrottling) {
  SysfsFixture sys;
  CpufreqThrottIo throttle;
  EXPECT_FALSE(throttle.Detect());
  // 50 is a valid step, so this failure comes from there being nothing to cap.
  EXPECT_FALSE(throttle.SetThrottlePercent(50.0));
}

}  // namespace
}  // namespace corvane
