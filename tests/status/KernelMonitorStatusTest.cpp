// The kernel hwmon device a kernel board's fans go through, and its going,
// in each form of the status.

#include <gtest/gtest.h>

#include "status/StatusFile.h"
#include "tests/status/StatusSamples.h"

namespace corvane {
namespace {

TEST(KernelMonitorStatus, NamedInEveryFormAndItsGoingSaid) {
  StatusSnapshot s = statustest::FuzzySample();
  EXPECT_EQ(StatusToJson(s).find("kernelMonitor"), std::string::npos);  // a board reached at its ports
  s.kernelMonitor = "nct6799@nct6775.656";
  s.kernelMonitorGone = true;
  const std::string json = StatusToJson(s);
  EXPECT_NE(json.find("\"kernelMonitor\": \"nct6799@nct6775.656\""), std::string::npos) << json;
  StatusSnapshot read;
  std::string error;
  ASSERT_TRUE(ParseStatusJson(json, read, error)) << error;
  EXPECT_EQ(read.kernelMonitor, "nct6799@nct6775.656");
  EXPECT_TRUE(read.kernelMonitorGone);
  EXPECT_NE(StatusToPrometheus(s).find("\ncorvane_kernel_monitor_gone{device=\"nct6799@nct6775.656\"} 1\n"),
            std::string::npos);
  EXPECT_NE(StatusToText(s).find("nct6799@nct6775.656 (gone: its driver was unloaded; the chip drives the fans)"),
            std::string::npos)
      << StatusToText(s);
}

}  // namespace
}  // namespace corvane
