#pragma once
// Automatic fan control and the two temperature protections.

#include "engine/WorkerThread.h"

namespace corvane {

class AutoThread2 final : public WorkerThread {
 public:
  AutoThread2() : WorkerThread("AutoThread2") {}

 protected:
  void Execute() override;
};

}  // namespace corvane
