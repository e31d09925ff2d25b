// What the history file costs the window's thread once an hour of samples is
// kept: the whole CSV made anew (as the file was replaced every minute before
// its lines were kept), and a minute of the file as it is now: forty samples
// followed and one replacement of the file, on a memory file system where
// there is one.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/SampleHistory.h"
#include "status/HistoryFile.h"

namespace corvane {
namespace {

constexpr std::size_t kSamplesAMinute = 40;  // one every 1.5 s

HistorySample SampleNumber(std::size_t i) {
  constexpr std::int64_t kStartUnixMs = 1'798'000'000'000;
  HistorySample s;
  s.clockMs = static_cast<std::int64_t>(i) * 1500;
  s.unixMs = kStartUnixMs + s.clockMs;
  s.cpuTempC = 40.0F + static_cast<float>(i % 7);
  s.cpuClockMhz = 2868.8F;
  s.throttlePercent = 100.0F;
  s.cpuFanRpm = 2250 + static_cast<int>(i % 9);
  s.sysFanRpm = 2000 + static_cast<int>(i % 5);
  s.cpuFanDuty = 47;
  s.sysFanDuty = 87;
  s.cpuUsagePercent = 35;
  return s;
}

SampleHistory FullHour() {
  SampleHistory history;
  for (std::size_t i = 0; i < SampleHistory::kCapacity; ++i) history.Add(SampleNumber(i));
  return history;
}

void BM_HistoryCsvOfAnHour(benchmark::State& state) {
  const SampleHistory history = FullHour();
  for (auto _ : state) benchmark::DoNotOptimize(HistoryToCsv(history));
}
BENCHMARK(BM_HistoryCsvOfAnHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HistoryFileMinuteOfAnHour(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("corvane-history-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  HistoryFile file((folder / "history.csv").string());
  SampleHistory history;
  HistoryFile::TimePoint now{};
  std::size_t next = 0;
  for (; next < SampleHistory::kCapacity; ++next) {
    history.Add(SampleNumber(next));
    file.Update(history, now);
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSamplesAMinute; ++i) {
      history.Add(SampleNumber(next++));
      now += std::chrono::milliseconds(1500);
      file.Update(history, now);
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_HistoryFileMinuteOfAnHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane
