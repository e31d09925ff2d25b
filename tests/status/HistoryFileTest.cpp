// The history file: its CSV, where it lies, and how often it is replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "status/HistoryFile.h"
#include "tests/support/FileText.h"
#include "tests/support/ScopedEnv.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Local time is UTC for the test, so the times read the same everywhere.
class UtcZone {
 public:
  UtcZone() {
    // Setting the variable is not enough: the C library takes up a new TZ for certain only when
    // tzset runs.
    env_.Set("TZ", "UTC");
    tzset();
  }

 private:
  // Members go in reverse order: TZ is put back first, then read again.
  struct ReadZoneAgain {
    ~ReadZoneAgain() { tzset(); }
  } readAgain_;
  testing::ScopedEnv env_;
};

using testing::ReadFile;

SampleHistory TwoSamples() {
  HistorySample automatic;
  // The uptime column is this value in seconds: 90500 ms becomes 90.5.
  automatic.clockMs = 90500;
  automatic.unixMs = 1714572187250;  // 2024-05-01T14:03:07.250Z
  automatic.cpuTempC = 45.5F;
  automatic.cpuClockMhz = 2800.5F;
  automatic.throttlePercent = 87.5F;
  automatic.cpuFanRpm = 2812;
  automatic.sysFanRpm = 1500;
  automatic.cpuFanDuty = 96;
  automatic.sysFanDuty = 64;
  automatic.cpuUsagePercent = 37;
  // Starting from a copy means the second row differs from the first only in the fields set below.
  HistorySample byHand = automatic;  // duties not read outside Auto Mode
  byHand.clockMs = 92000;
  byHand.unixMs = 1714572188750;
  byHand.cpuTempC = 66.0F;
  byHand.cpuFanDuty = HistorySample::kNoDuty;
  byHand.sysFanDuty = HistorySample::kNoDuty;
  byHand.fansFullActive = true;
  SampleHistory history;
  history.Add(automatic);
  history.Add(byHand);
  return history;
}

TEST(HistoryFile, CsvHasTheTimeAndEveryFieldOfEachSample) {
  const UtcZone utc;
  // Numbers are written without trailing zeros, so 92000 ms gives 92 and 66.0 gives 66. A duty of
  // kNoDuty becomes an empty cell, which keeps it apart from a real duty of 0.
  EXPECT_EQ(HistoryToCsv(TwoSamples()),
            "time,uptimeS,cpuTempC,cpuFanRpm,sysFanRpm,cpuFanDuty,sysFanDuty,cpuUsagePercent,cpuClockMhz,"
            "throttlePercent,fansFullActive,deadlineActive\n"
            "2024-05-01T14:03:07.250+00:00,90.5,45.5,2812,1500,96,64,37,2800.5,87.5,0,0\n"
            "2024-05-01T14:03:08.750+00:00,92,66,2812,1500,,,37,2800.5,87.5,1,0\n");
  // For an empty history the first line break is also the last character, so the text is the
  // header line alone.
  EXPECT_EQ(HistoryToCsv(SampleHistory()).find('\n') + 1, HistoryToCsv(SampleHistory()).size());
}

TEST(HistoryFile, LiesBesideTheStatusFile) {
  EXPECT_EQ(HistoryPathFor("/run/user/1000/corvane/status.json"), "/run/user/1000/corvane/history.csv");
  EXPECT_EQ(HistoryPathFor("status.json"), "history.csv");
}

TEST(HistoryFile, IsReplacedAtMostOnceAMinute) {
  // The process ID keeps test processes that run at the same time out of each other's folder.
  const fs::path folder = fs::path(::testing::TempDir()) / ("corvane-history-" + std::to_string(getpid()));
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  HistoryFile file((folder / "history.csv").string());
  SampleHistory history = TwoSamples();
  // The first update is due even at the clock's zero point; a "last written" time that merely
  // started at zero would hold it back.
  const HistoryFile::TimePoint start{};
  EXPECT_TRUE(file.Update(history, start));
  const std::string first = ReadFile(file.Path());
  // Repeating the newest sample changes the CSV, so an unchanged file at 59 seconds proves that
  // nothing was written. At exactly 60 seconds the write is due.
  history.Add(history.Newest());
  EXPECT_FALSE(file.Update(history, start + std::chrono::seconds(59)));
  EXPECT_EQ(ReadFile(file.Path()), first);
  EXPECT_TRUE(file.Update(history, start + std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(file.Path()), HistoryToCsv(history));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left beside it
  fs::remove_all(folder);
}

// Each sample's line is made once and kept: through a ring that fills and then
// drops its oldest, every file written is the CSV of the whole ring.
TEST(HistoryFile, KeepsUpWithTheRingAsItFillsAndDropsItsOldest) {
  const UtcZone utc;
  const fs::path folder = fs::path(::testing::TempDir()) / ("corvane-history-ring-" + std::to_string(getpid()));
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  HistoryFile file((folder / "history.csv").string());
  SampleHistory history;
  HistoryFile::TimePoint now{};
  int written = 0;
  for (int i = 0; i < 2600; ++i) {
    HistorySample s;
    s.clockMs = std::int64_t{i} * 1500;
    s.unixMs = 1'714'572'187'250 + s.clockMs;
    s.cpuFanRpm = i;
    history.Add(s);
    if (i % 7 == 3) history.Add(s);  // two at once, the same time
    now += std::chrono::seconds(2);
    if (file.Update(history, now)) {
      ++written;
      ASSERT_EQ(ReadFile(file.Path()), HistoryToCsv(history)) << i;
    }
  }
  EXPECT_EQ(history.Size(), SampleHistory::kCapacity);
  EXPECT_GT(written, 80);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane
