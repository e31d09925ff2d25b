#include "engine/ScanProgressThread.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr int kLastPoint = kCalibrationPoints - 1;

// Waits of the procedure, in milliseconds.
constexpr std::int64_t kFullDutySettleMs = 7000;    // fans spin up before the first reading
constexpr std::int64_t kFullSpeedReadingGapMs = 500;
constexpr std::int64_t kPointSettleMs = 1000;       // after each duty change
constexpr std::int64_t kOwnChannelReadingGapMs = 500;
constexpr std::int64_t kSharedChannelReadingGapMs = 200;
constexpr std::int64_t kAfterReleaseMs = 500;

// Trusted readings: spread below 1000 RPM, every one above 2000 RPM.
constexpr int kMaxReadingSpreadRpm = 1000;
constexpr int kMinReadingRpm = 2000;
// A reading at or above the fan's full-speed reading plus this margin is a glitch.
constexpr int kCeilingMarginRpm = 800;

constexpr int kFullPercent = 100;

// The balance speeds of the Normal and Fuzzy high modes start again from this value
// once the fans have been measured anew.
constexpr std::string_view kBalanceSpeedRpm = "2000";
constexpr std::array<std::string_view, 4> kBalanceSpeedKeys = {
    "Nor_BalCpuFanRPM", "Nor_BalSysFanRPM", "Fuz_HiBalCpuFanRPM", "Fuz_HiBalSysFanRPM"};

bool CloseTogether(int a, int b) { return std::abs(a - b) < kMaxReadingSpreadRpm; }

bool Plausible(int rpm, int ceiling) { return rpm > kMinReadingRpm && rpm < ceiling; }

}  // namespace

std::optional<int> AcceptPointReadings(int r1, int r2, int r3, int ceiling) {
  const bool consistent = CloseTogether(r1, r2) && CloseTogether(r1, r3) && CloseTogether(r2, r3);
  const bool plausible = Plausible(r1, ceiling) && Plausible(r2, ceiling) && Plausible(r3, ceiling);
  if (!consistent || !plausible) return std::nullopt;
  return std::max(r1, r2);
}

ScanProgressThread::ScanProgressThread(EngineHost& host)
    : WorkerThread("ScanProgressThread"), host_(host), steps_(MakeDutyStepTable()), control_(host) {}

ScanProgressThread::~ScanProgressThread() {
  Terminate();
  Resume();
  WaitFor();
}

void ScanProgressThread::Execute() { Run(); }

bool ScanProgressThread::Run() {
  if (host_.MaxDuty() <= 0) {
    // Without fan outputs there is nothing to measure; the threads paused for the
    // calibration still have to go on.
    host_.ReleaseThreads();
    return false;
  }
  const EngineState& state = host_.State();
  limits_ = {state.MinCpuFanCtrl, state.MinSysFanCtrl, state.MinScanCpuFanRpm, state.MinScanSysFanRpm};
  channels_ = host_.Channels();

  Synchronize([this] { host_.ShowProgress(); });
  CalibrationResult result;
  Measure(result);
  if (!Terminated()) host_.ReportCalibration(result);
  Synchronize([this] { host_.CloseProgress(); });
  WriteBothDuties(host_.MaxDuty());
  // Cut short (the program is ending): the tables are incomplete and must not
  // replace the stored ones. The fans are left at full duty.
  if (Terminated()) return false;
  Finish(result);
  return true;
}

// Full duty first, then every calibration point from the top down.
void ScanProgressThread::Measure(CalibrationResult& result) {
  const int maxDuty = host_.MaxDuty();
  result.dutyStepScale = DutyStepScale(maxDuty);
  ScanDuty = maxDuty;
  WriteBothDuties(maxDuty);
  Wait(kFullDutySettleMs);
  result.sysFanRpmCeiling = MeasureCeiling(channels_.SYSFan);
  Wait(kFullSpeedReadingGapMs);
  result.cpuFanRpmCeiling = MeasureCeiling(channels_.CPUFan);

  for (int point = kLastPoint; point >= 0 && ScanDuty >= 0 && !Terminated(); --point) {
    WritePointDuties();
    Wait(kPointSettleMs);
    PointEntries entries = MeasurePoint(result);
    ShowProgressPercent();
    CheckPoint(entries);
    result.cpuFanRpmTable[point] = entries.cpu;
    result.sysFanRpmTable[point] = entries.sys;
    ScanDuty -= steps_[point] * result.dutyStepScale;
  }
  // Glitched points hold 0: sorting moves them to the low end with the stopped ones.
  std::ranges::sort(result.cpuFanRpmTable);
  std::ranges::sort(result.sysFanRpmTable);
}

int ScanProgressThread::MeasureCeiling(int speedChannel) {
  const int first = ReadSpeed(speedChannel);
  Wait(kFullSpeedReadingGapMs);
  const int second = ReadSpeed(speedChannel);
  return std::max(first, second) + kCeilingMarginRpm;
}

// A fan without a tachometer reads 0 without asking the monitor.
int ScanProgressThread::ReadSpeed(int speedChannel) {
  return speedChannel != 0 ? host_.ReadFanRpm(speedChannel) : 0;
}

// The sampling thread, which otherwise keeps the helper's control lease, is
// paused while the fans are measured, and the waits are long (7 s at full
// duty; on a kernel board the speed readings reach no helper at all): the
// calibration keeps the lease itself, through every wait.
void ScanProgressThread::Wait(std::int64_t ms) {
  control_.Keep();
  while (ms > 0 && !Terminated()) {
    const std::int64_t step = std::min(ms, control_.MsUntilDue());
    SleepMs(step);
    ms -= step;
    control_.Keep();
  }
}

bool ScanProgressThread::HasSysFanControl() const { return channels_.SYSFanCtrl != 0; }

bool ScanProgressThread::CpuFanScanned() const { return limits_.minCpuDuty <= ScanDuty && !CpuFanStopped; }

// A fan that has stopped, or whose minimum duty lies above the point, keeps its duty.
void ScanProgressThread::WritePointDuties() {
  const int duty = ScanDuty;
  if (CpuFanScanned()) host_.WriteFanDuty(channels_.CPUFanCtrl, duty);
  if (HasSysFanControl() && limits_.minSysDuty <= duty && !SysFanStopped) {
    host_.WriteFanDuty(channels_.SYSFanCtrl, duty);
  }
}

ScanProgressThread::PointEntries ScanProgressThread::MeasurePoint(const CalibrationResult& result) {
  return HasSysFanControl() ? MeasureEachFanOnItsOwn(result) : MeasureBothFansTogether(result);
}

// The system fan is still read once stopped: its duty stays where it stopped.
ScanProgressThread::PointEntries ScanProgressThread::MeasureEachFanOnItsOwn(const CalibrationResult& result) {
  PointEntries entries;
  if (CpuFanScanned()) {
    const Readings r = ReadThreeTimes(channels_.CPUFan);
    entries.cpu = AcceptPointReadings(r[0], r[1], r[2], result.cpuFanRpmCeiling).value_or(0);
  }
  if (limits_.minSysDuty <= ScanDuty) {
    const Readings r = ReadThreeTimes(channels_.SYSFan);
    entries.sys = AcceptPointReadings(r[0], r[1], r[2], result.sysFanRpmCeiling).value_or(0);
  }
  return entries;
}

// Without its own control the system fan runs on the CPU fan's duty: both are read
// in turn, and one fan's trusted readings vouch for both. A fan without a
// tachometer reads 0, which is never trusted: the other fan's readings decide.
ScanProgressThread::PointEntries ScanProgressThread::MeasureBothFansTogether(const CalibrationResult& result) {
  if (!CpuFanScanned()) return {};
  Readings cpu{};
  Readings sys{};
  for (std::size_t n = 0; n < cpu.size(); ++n) {
    if (n > 0) Wait(kSharedChannelReadingGapMs);
    cpu[n] = ReadSpeed(channels_.CPUFan);
    sys[n] = ReadSpeed(channels_.SYSFan);
  }
  const bool cpuTrusted = AcceptPointReadings(cpu[0], cpu[1], cpu[2], result.cpuFanRpmCeiling).has_value();
  const bool sysTrusted = AcceptPointReadings(sys[0], sys[1], sys[2], result.sysFanRpmCeiling).has_value();
  if (!cpuTrusted && !sysTrusted) return {};
  return {std::max(cpu[0], cpu[1]), std::max(sys[0], sys[1])};
}

// A fan without a tachometer has nothing to wait for.
ScanProgressThread::Readings ScanProgressThread::ReadThreeTimes(int speedChannel) {
  Readings readings{};
  if (speedChannel == 0) return readings;
  for (std::size_t n = 0; n < readings.size(); ++n) {
    if (n > 0) Wait(kOwnChannelReadingGapMs);
    readings[n] = host_.ReadFanRpm(speedChannel);
  }
  return readings;
}

// A fan turning slower than its lowest scan speed counts as stopped. Fans sharing
// one control stop together.
void ScanProgressThread::CheckPoint(PointEntries& entries) {
  if (!HasSysFanControl()) {
    if (SharedControlStopped(entries)) {
      entries = {};
      CpuFanStopped = true;
      SysFanStopped = true;
    }
    return;
  }
  if (entries.cpu < limits_.minCpuRpm) {
    entries.cpu = 0;
    CpuFanStopped = true;
  }
  if (entries.sys < limits_.minSysRpm) {
    entries.sys = 0;
    SysFanStopped = true;
  }
}

// Only a fan with a tachometer can tell that the shared control has stopped its
// fans: one without reads 0 at every point and would end the other's
// calibration at full duty. With neither tachometer the zeros stop both at the
// first point.
bool ScanProgressThread::SharedControlStopped(const PointEntries& entries) const {
  const bool cpuTach = channels_.CPUFan != 0;
  const bool sysTach = channels_.SYSFan != 0;
  const bool noTach = !cpuTach && !sysTach;
  return ((cpuTach || noTach) && entries.cpu < limits_.minCpuRpm) ||
         ((sysTach || noTach) && entries.sys < limits_.minSysRpm);
}

// Only called with a MaxDuty above 0.
void ScanProgressThread::ShowProgressPercent() {
  const int maxDuty = host_.MaxDuty();
  const int percent = (maxDuty - ScanDuty) * kFullPercent / maxDuty;
  Synchronize([this, percent] { host_.UpdateProgress(percent); });
}

void ScanProgressThread::WriteBothDuties(int duty) {
  host_.WriteFanDuty(channels_.CPUFanCtrl, duty);
  host_.WriteFanDuty(channels_.SYSFanCtrl, duty);
}

// The tables go to the window, the paused threads go on, and the stored mode is
// applied to the freshly measured fans.
void ScanProgressThread::Finish(const CalibrationResult& result) {
  host_.StoreCalibration(result);
  host_.ReleaseThreads();
  Wait(kAfterReleaseMs);
  Synchronize([this] { host_.PressDefaultMode(); });
  for (const std::string_view key : kBalanceSpeedKeys) host_.WriteBoardString(key, std::string(kBalanceSpeedRpm));
}

}  // namespace corvane
