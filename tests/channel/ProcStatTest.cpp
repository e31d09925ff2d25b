// The host's processor figures as read from /proc/stat texts, and from this machine.

#include <gtest/gtest.h>

#include <string>

#include "hw/channel/PlatformSeams.h"

namespace corvane {
namespace {

TEST(ProcStat, SumsTheFirstLineAndCountsTheProcessorLines) {
  // Guest and guest_nice (the last two) are already inside user and nice.
  const std::string text =
      "cpu  100 20 30 400 50 6 4 10 70 80\n"
      "cpu0 50 10 15 200 25 3 2 5 35 40\n"
      "cpu1 50 10 15 200 25 3 2 5 35 40\n"
      "intr 12345 0 0 0\n"
      "cpufreq_like_line 1\n"
      "ctxt 999\n";
  CpuTimes times;
  ASSERT_TRUE(ParseProcStat(text, 100, times));
  EXPECT_EQ(times.processors, 2);
  EXPECT_DOUBLE_EQ(times.idleSeconds, 4.5);  // idle + iowait
  EXPECT_DOUBLE_EQ(times.timeSeconds, 3.1);  // 620 ticks over two processors
}

TEST(ProcStat, RefusesTextsWithoutFigures) {
  for (const char* text : {"", "cpu0 1 2 3 4\n", "cpu  1 2 3 4\n", "cpu  0 0 0 0\ncpu0 0 0 0 0\n",
                           "intr 1\ncpu  1 2 3 4\ncpu0 1 2 3 4\n"}) {
    CpuTimes times;
    EXPECT_FALSE(ParseProcStat(text, 100, times)) << text;
  }
  CpuTimes times;
  EXPECT_FALSE(ParseProcStat("cpu  1 2 3 4\ncpu0 1 2 3 4\n", 0, times));
}

TEST(ProcStat, ReadsThisMachineAgainAndAgain) {
  auto source = MakeMachineCpuTimes();
  CpuTimes first, second;
  ASSERT_TRUE(source->Read(first));
  ASSERT_TRUE(source->Read(second));
  EXPECT_GE(first.processors, 1);
  EXPECT_GE(second.timeSeconds, first.timeSeconds);
  EXPECT_GE(second.idleSeconds, first.idleSeconds);
}

}  // namespace
}  // namespace corvane
