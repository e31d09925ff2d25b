#pragma once
// Learns the fans' balance speeds under sustained load.

#include "engine/WorkerThread.h"

namespace corvane {

class CheckBalancedThread final : public WorkerThread {
 public:
  CheckBalancedThread() : WorkerThread("CheckBalancedThread") {}

 protected:
  void Execute() override;
};

}  // namespace corvane
