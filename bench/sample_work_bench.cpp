// What one sample's own input and output cost, beside what a bare wake-up of
// a sleeping thread costs: the CPU load's read of /proc/stat, a read of a
// kept-open attribute file (as a hwmon reading is), the clock measurement's
// priority calls, and the status file made and put in place (its JSON, a new
// file renamed over the old, on a memory file system where there is one).
// These are the sums the program's cycles pay on top of the waits they share
// with the floor program.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/CpuLoadMeter.h"
#include "hw/channel/PlatformSeams.h"
#include "status/StatusFile.h"

namespace corvane {
namespace {

constexpr int kRepetitions = 5;

std::filesystem::path ScratchFolder() {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  return base / ("corvane-bench-" + std::to_string(::getpid()));
}

void BM_CpuLoadFromProcStat(benchmark::State& state) {
  auto times = MakeMachineCpuTimes();
  CpuLoadMeter meter;
  int percent = 0;
  for (auto _ : state) {
    meter.Update(*times, percent);
    benchmark::DoNotOptimize(percent);
  }
}
BENCHMARK(BM_CpuLoadFromProcStat)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_AttributeFileRead(benchmark::State& state) {
  const std::filesystem::path folder = ScratchFolder();
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "temp1_input";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char text[] = "41500\n";
    benchmark::DoNotOptimize(::write(fd, text, sizeof text - 1));
    ::close(fd);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[64];
  for (auto _ : state) benchmark::DoNotOptimize(::pread(fd, buffer, sizeof buffer, 0));
  ::close(fd);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AttributeFileRead)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_ClockMeasurementPriorityCalls(benchmark::State& state) {
  for (auto _ : state) {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    const int before = ::getpriority(PRIO_PROCESS, thread);
    benchmark::DoNotOptimize(::setpriority(PRIO_PROCESS, thread, before));
    benchmark::DoNotOptimize(::setpriority(PRIO_PROCESS, thread, before));
  }
}
BENCHMARK(BM_ClockMeasurementPriorityCalls)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

StatusSnapshot TypicalSample() {
  StatusSnapshot s;
  s.time = StatusTime(std::chrono::system_clock::now());
  s.boardModel = "Corvane KRN-760 Kernel Board";
  s.modeCode = 1;
  s.autoMode = true;
  s.fanControl = true;
  s.cpuTempC = 41.5;
  s.cpuTempSource = "kernel";
  s.kernelMonitor = "nct6799@nct6775.656";
  s.cpuFanRpm = 1940;
  s.sysFanRpm = 1968;
  s.cpuFanDuty = 85;
  s.sysFanDuty = 165;
  s.maxDuty = 255;
  s.cpuClockMhz = 3600.0;
  s.cpuUsagePercent = 3;
  s.throttlePercent = 100.0;
  for (const char* panel : kStatusPanelNames) s.panels[panel] = "Panel caption";
  s.threads["HwMonitorThread"] = {};
  s.threads["AutoThread2"] = {};
  s.threads["CheckBalancedThread"] = {};
  return s;
}

void BM_StatusFilePublish(benchmark::State& state) {
  const std::filesystem::path folder = ScratchFolder() / "corvane";
  const std::string path = (folder / "status.json").string();
  const StatusSnapshot sample = TypicalSample();
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::permissions(folder.parent_path(), std::filesystem::perms::owner_all);
  for (auto _ : state) {
    if (!PublishStatus(path, sample)) {
      state.SkipWithError("the status file could not be written");
      break;
    }
  }
  std::filesystem::remove_all(folder.parent_path());
}
BENCHMARK(BM_StatusFilePublish)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// A thread woken from a short sleep, over and over: the fixed price of each
// of the floor's waits. Wall time per wake-up includes the sleep; the CPU
// time is what the wake-up costs.
void BM_WakeUpFromSleep(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::microseconds(200));
}
BENCHMARK(BM_WakeUpFromSleep)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane
