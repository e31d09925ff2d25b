// This computer's idle time as the simulation's load follows it: /proc/uptime
// texts, processor lists, and this machine's own figures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/HostIdle.h"

namespace corvane::sim {
namespace {

// Checks the parsers for uptime text and processor lists on fixed strings, then reads this
// machine's own counters twice and tests only bounds that hold at any load.
TEST(HostIdle, UptimeTextsAndProcessorLists) {
  CpuTimes times;
  ASSERT_TRUE(ParseUptime("3485.50 41422.37\n", 15, times));
  EXPECT_DOUBLE_EQ(times.timeSeconds, 3485.50);
  EXPECT_DOUBLE_EQ(times.idleSeconds, 41422.37);
  EXPECT_EQ(times.processors, 15);
  for (const std::string bad : {"", "3485.50", "3485.50\n", "x 1.0", "1.0 y", "-1.0 2.0", "1.0 -2.0"})
    EXPECT_FALSE(ParseUptime(bad, 15, times)) << bad;
  EXPECT_FALSE(ParseUptime("1.0 2.0", 0, times));

  // Ranges count both ends, so 0-3,6,8-9 is 4 + 1 + 2 = 7; a malformed list counts as 0.
  const std::vector<std::pair<std::string, int>> lists = {
      {"0-14\n", 15}, {"0", 1}, {"0-3,6,8-9", 7}, {"", 0}, {"3-1", 0}, {"0-", 0}, {"0,", 0}, {"a", 0}, {"0;1", 0}};
  for (const auto& [list, count] : lists) EXPECT_EQ(CountCpuList(list), count) << list;
}

TEST(HostIdle, ThisMachineIdlesNoFasterThanItsProcessorsAllow) {
  const std::unique_ptr<CpuTimesSource> host = MakeHostIdle();
  CpuTimes first, second;
  ASSERT_TRUE(host->Read(first));
  ASSERT_TRUE(host->Read(second));
  EXPECT_GE(first.processors, 1);
  EXPECT_GE(second.timeSeconds, first.timeSeconds);
  // Idle time adds up over the processors, so 15 of them may idle 15 seconds per second; the extra
  // 1.0 is slack.
  EXPECT_LE(first.idleSeconds, first.timeSeconds * first.processors + 1.0);
}

}  // namespace
}  // namespace corvane::sim
