#include "engine/HwMonitorThread.h"

namespace corvane {

HwMonitorThread::HwMonitorThread(SamplingHost& host, CpuTimesSource& cpuTimes)
    : WorkerThread("HwMonitorThread"), host_(host), cpuTimes_(cpuTimes), control_(host) {}

HwMonitorThread::~HwMonitorThread() {
  Terminate();
  Resume();
  WaitFor();
}

void HwMonitorThread::SetFanCtrlLowValues(int sysPercent, int sysDuty, int cpuPercent, int cpuDuty) {
  SysFanMinPercent = sysPercent;
  SysFanMinDuty = sysDuty;
  CpuFanMinPercent = cpuPercent;
  CpuFanMinDuty = cpuDuty;
}

void HwMonitorThread::Execute() {
  while (!Terminated()) {
    Cycle();
    IdleMs(kSleepMs);
    CheckPause();
  }
}

// One fan: its duty, its speed (corrected below the start duty), stall
// detection. A fan without a tachometer reads 0 and cannot be seen to stall.
int HwMonitorThread::MeasureFan(Fan fan, int dutyChannel, int speedChannel) {
  const int duty = host_.ReadFanDuty(dutyChannel, 0);
  int rpm = host_.ReadFanRpm(speedChannel);
  if (rpm != 0 && dutyChannel != 0) rpm = host_.CorrectFanRpm(fan, rpm, duty);
  if (speedChannel != 0) DetectStalledFan(fan, rpm);
  return rpm;
}

// Only the automatic control can leave a fan below its turning point; by hand
// the counts keep their values.
void HwMonitorThread::DetectStalledFan(Fan fan, int rpm) {
  if (!host_.AutoModeActive()) return;
  std::atomic<int>& count = fan == Fan::kCpu ? CpuFanStallCount : SysFanStallCount;
  count = rpm == 0 ? count + 1 : 0;
  if (count > kStallReadings) {
    Synchronize([this, fan] { host_.RecoverStalledFan(fan); });
    count = 0;
  }
}

void HwMonitorThread::SwitchFuzzyLevel() {
  if (host_.ModeCode() <= 2) return;
  if (!FuzzyHigh && CpuUsagePercent >= kFuzzyHighLoad) {
    host_.ApplyFuzzyLevel(true);
    FuzzyHigh = true;
  }
  if (FuzzyHigh && CpuUsagePercent < kFuzzyLowLoad) {
    host_.ApplyFuzzyLevel(false);
    FuzzyHigh = false;
  }
}

// Whoever held the thread at a pause may have changed the fans (a
// calibration, a mode), so what was read ahead before it is read again.
void HwMonitorThread::PauseBetweenReadings(std::unique_ptr<ReadAhead>& ahead) {
  bool held = false;
  CheckPause(held);
  if (!held) return;
  ahead.reset();  // scopes end before the next begins
  ahead = host_.ReadSampleAhead();
}

// Pauses are honoured between the device steps; never inside the clock
// measurement or the hand-off to the window.
void HwMonitorThread::Cycle() {
  const BoardChannels& channels = host_.Channels();
  control_.Keep();
  // Counter reads and sleeps only: a pause asked for meanwhile takes effect
  // right after it.
  SetIdle(true);
  CpuClockMhz = host_.MeasureCpuClockMhz();
  SetIdle(false);
  CheckPause();
  // The fans' registers and the throttling's port of this sample, read ahead
  // with the temperature, which comes first: through the helper the sample is
  // one round trip, the SMBus transfer carrying the other reads.
  std::unique_ptr<ReadAhead> ahead = host_.ReadSampleAhead();
  CpuTemperature = host_.ReadCpuTemperature(channels.CPUTemp);
  PauseBetweenReadings(ahead);
  CpuFanRpm = MeasureFan(Fan::kCpu, channels.CPUFanCtrl, channels.CPUFan);
  PauseBetweenReadings(ahead);
  SysFanRpm = MeasureFan(Fan::kSystem, channels.SYSFanCtrl, channels.SYSFan);
  if (host_.AutoModeActive()) {
    SysFanDuty = host_.ReadFanDuty(channels.SYSFanCtrl, SysFanDuty);
    CpuFanDuty = host_.ReadFanDuty(channels.CPUFanCtrl, CpuFanDuty);
  }
  double throttle = ThrottlePercent;
  if (host_.ReadThrottlePercent(throttle)) ThrottlePercent = throttle;
  ahead.reset();
  int usage = CpuUsagePercent;
  loadMeter_.Update(cpuTimes_, usage);
  CpuUsagePercent = usage;
  SwitchFuzzyLevel();
  Synchronize([this] { host_.ShowSample(); });
}

}  // namespace corvane
