// The helper's log lines: one line per event, the syslog priority first only
// when stderr is the journal.

#include <gtest/gtest.h>

#include "helper/HelperLog.h"

namespace corvane {
namespace {

TEST(HelperLog, OneLinePerEventWithThePriorityOnlyForTheJournal) {
  EXPECT_EQ(FormatLogLine(LogLevel::kWarning, "refused a read of port 0x0080", false),
            "corvane-helper: refused a read of port 0x0080\n");
  EXPECT_EQ(FormatLogLine(LogLevel::kWarning, "refused a read of port 0x0080", true),
            "<4>corvane-helper: refused a read of port 0x0080\n");
  EXPECT_EQ(FormatLogLine(LogLevel::kError, "cannot open /dev/port", true), "<3>corvane-helper: cannot open /dev/port\n");
  EXPECT_EQ(FormatLogLine(LogLevel::kInfo, "board 'QRS'\nserving 17 ports\r", true),
            "<6>corvane-helper: board 'QRS' serving 17 ports \n");
}

}  // namespace
}  // namespace corvane
