/*
 * Copies the sampling thread's latest readings, with the engine state, into two plain structures:
 * one for status and history, one for FormatSample. Both functions dereference MonitorThread
 * untested, so it must exist before either is called. They only read, and leave the fields they
 * don't know at their defaults.
 */
#include "engine/SampleSnapshot.h"

#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HwMonitorThread.h"

namespace corvane {

StatusSnapshot TakeSampleSnapshot(const EngineThreads& threads, const EngineState& state) {
  const HwMonitorThread& t = *threads.MonitorThread;
  StatusSnapshot s;
  s.modeCode = state.ModeCode;
  s.autoMode = state.AutoModeActive;
  // Without the automatic fan thread both protection flags keep their defaults.
  if (const AutoThread2* control = threads.AutoFanThread.get()) {
    s.fansFullActive = control->FansFullActive;
    s.deadlineActive = control->DeadlineActive;
  }
  s.cpuTempC = t.CpuTemperature;
  s.cpuFanRpm = t.CpuFanRpm;
  s.sysFanRpm = t.SysFanRpm;
  if (state.AutoModeActive) {
    s.cpuFanDuty = t.CpuFanDuty.load();
    s.sysFanDuty = t.SysFanDuty.load();
  }
  s.cpuClockMhz = t.CpuClockMhz;
  s.cpuUsagePercent = t.CpuUsagePercent;
  s.throttlePercent = t.ThrottlePercent;
  // The casts give the three thread types one pointer type for the list; a thread that doesn't
  // exist is null and gets no entry.
  for (const WorkerThread* thread : {static_cast<const WorkerThread*>(threads.MonitorThread.get()),
                                     static_cast<const WorkerThread*>(threads.AutoFanThread.get()),
                                     static_cast<const WorkerThread*>(threads.BalanceThread.get())}) {
    if (thread) s.threads[thread->Name()] = {thread->Progress(), thread->Suspended()};
  }
  return s;
}

SampleInputs TakeSampleInputs(const EngineThreads& threads, const EngineState& state, const StartSettings& settings) {
  const HwMonitorThread& t = *threads.MonitorThread;
  // The caller must fill the rest before formatting: with maxDuty still 0 the sliders get no
  // position, and with a CPU fan ceiling of 0 a running fan reads "Low" or "0".
  SampleInputs in;
  in.cpuClockMhz = t.CpuClockMhz;
  in.cpuTemperature = t.CpuTemperature;
  in.cpuUsagePercent = t.CpuUsagePercent;
  in.autoModeActive = state.AutoModeActive;
  in.fanControlEnabled = settings.fanControl;
  in.sysFanDuty = t.SysFanDuty;
  in.cpuFanDuty = t.CpuFanDuty;
  in.sysFanRpm = t.SysFanRpm;
  in.cpuFanRpm = t.CpuFanRpm;
  in.sysFanOffset = settings.sysFanOffset;
  in.cpuFanOffset = settings.cpuFanOffset;
  in.sysFanMinPercent = t.SysFanMinPercent;
  in.cpuFanMinPercent = t.CpuFanMinPercent;
  in.throttlePercent = t.ThrottlePercent;
  return in;
}

}  // namespace corvane
