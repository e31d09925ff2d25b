#pragma once
// The worker threads: the sampling thread always, the automatic control and
// the balance check when the program controls the fans. The window object
// creates and stops them; the engine's units reach them through a reference.
// Whoever destroys one includes the three threads' headers.

#include <memory>

namespace corvane {

class HwMonitorThread;
class AutoThread2;
class CheckBalancedThread;

struct EngineThreads {
  std::unique_ptr<HwMonitorThread> MonitorThread;
  std::unique_ptr<AutoThread2> AutoFanThread;
  std::unique_ptr<CheckBalancedThread> BalanceThread;
};

}  // namespace corvane
