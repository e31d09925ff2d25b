#pragma once
// The board's core and memory voltage regulators as GPIO pins steer them: two
// pins select one of four steps of each. A core step raises the processor's
// rated voltage by its percentage; a memory step sets its voltage. The steps
// follow the pins at once, so a step the pins pass through on the way to
// another reaches the machine too.
// Thread-safe: the GPIO models set the steps with the board's lock held, the
// simulation reads them from its own thread.

#include <array>
#include <atomic>
#include <memory>

#include "sim/physics/Machine.h"

namespace corvane::sim {

struct RegulatorSteps {
  std::array<double, 4> vcorePercent;  // overvoltage of each core step over the rated voltage
  std::array<double, 4> vdimmVolts;    // memory voltage of each step
};

class VoltageRegulators {
 public:
  // Both regulators at step 0; the machine's rated core voltage is the base.
  VoltageRegulators(const RegulatorSteps& steps, double ratedCoreVolts, std::shared_ptr<Machine> machine);

  void SetVcoreStep(int step);  // 0..3; others are ignored
  void SetVdimmStep(int step);
  int VcoreStep() const { return vcoreStep_.load(); }
  int VdimmStep() const { return vdimmStep_.load(); }

 private:
  static bool Valid(int step) { return step >= 0 && step <= 3; }

  RegulatorSteps steps_;
  double ratedCoreVolts_;
  std::shared_ptr<Machine> machine_;
  std::atomic<int> vcoreStep_{0};
  std::atomic<int> vdimmStep_{0};
};

}  // namespace corvane::sim
