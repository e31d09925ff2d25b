#pragma once
// The worker threads: the sampling thread always, the automatic control and
// the balance check when the program controls the fans. The window object
// creates them; the engine's units reach them through a reference.
// Whoever destroys one includes the three threads' headers.

#include <memory>

namespace corvane {

class HwMonitorThread;
class AutoThread2;
class CheckBalancedThread;
class CpuTimesSource;
class EngineHost;

struct EngineThreads {
  std::unique_ptr<HwMonitorThread> MonitorThread;
  std::unique_ptr<AutoThread2> AutoFanThread;
  std::unique_ptr<CheckBalancedThread> BalanceThread;
};

// The sampling thread, and with `fanControl` the automatic control and the
// balance check, created paused.
void CreateThreads(EngineThreads& threads, EngineHost& host, CpuTimesSource& cpuTimes, bool fanControl);
// Lets every thread there is run, or pauses each and waits until it has.
void ReleaseOrPause(EngineThreads& threads, bool release);
// Ends every thread there is, the automatic control and the balance check
// before the sampling, waiting for each, and lets them go.
void StopThreads(EngineThreads& threads);

}  // namespace corvane
