// The history ring: fixed in size, never holding more than the last hour, and
// found by time.

#include <gtest/gtest.h>

#include "engine/SampleHistory.h"

namespace corvane {
namespace {

HistorySample At(std::int64_t clockMs, int rpm) {
  HistorySample s;
  s.clockMs = clockMs;
  s.cpuFanRpm = rpm;
  return s;
}

TEST(SampleHistory, IsBoundedToItsRingAndKeepsTheNewest) {
  // A few hundred kilobytes at most, whatever runs.
  EXPECT_LE(sizeof(SampleHistory), 300u * 1024u);
  SampleHistory history;
  // Two and a half hours of samples every 1.5 s.
  for (int i = 0; i < 6000; ++i) history.Add(At(i * 1500LL, i));
  EXPECT_EQ(history.Size(), 2400u);
  EXPECT_EQ(history.At(0).cpuFanRpm, 3600);
  EXPECT_EQ(history.Newest().cpuFanRpm, 5999);
  EXPECT_EQ(history.Newest().clockMs - history.At(0).clockMs, 3598500);
}

TEST(SampleHistory, SamplesMoreThanAnHourOlderThanTheNewestAreDropped) {
  SampleHistory history;
  // A sample every 10 s (the sampling slowed, or paused for a calibration).
  for (int i = 0; i <= 720; ++i) history.Add(At(i * 10000LL, i));
  EXPECT_EQ(history.Size(), 361u);  // 3600 s back from 7200 s, both ends in
  EXPECT_EQ(history.At(0).clockMs, 3600000);
  // After a long gap only the new sample is left.
  history.Add(At(20'000'000, 1));
  EXPECT_EQ(history.Size(), 1u);
}

TEST(SampleHistory, FindsTheFirstSampleOfASpan) {
  SampleHistory history;
  EXPECT_EQ(history.FirstAtOrAfter(0), 0u);
  for (int i = 0; i < 3000; ++i) history.Add(At(i * 1500LL, i));  // the ring has wrapped
  const std::int64_t newest = history.Newest().clockMs;
  const std::size_t first = history.FirstAtOrAfter(newest - 5 * 60 * 1000);
  EXPECT_EQ(history.Size() - first, 201u);  // 5 minutes of 1.5 s samples, both ends in
  EXPECT_EQ(history.FirstAtOrAfter(newest + 1), history.Size());
  EXPECT_EQ(history.FirstAtOrAfter(-1), 0u);
}

}  // namespace
}  // namespace corvane
