#pragma once
// The sampling thread: clock, fans, temperature, load; one sample to the window per cycle.

#include "engine/WorkerThread.h"

namespace corvane {

class HwMonitorThread final : public WorkerThread {
 public:
  HwMonitorThread() : WorkerThread("HwMonitorThread") {}

 protected:
  void Execute() override;
};

}  // namespace corvane
