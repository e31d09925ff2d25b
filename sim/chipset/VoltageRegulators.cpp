/*
 * Pin steps become voltages on the machine, which may be null; the step is still recorded then.
 */
#include "sim/chipset/VoltageRegulators.h"

namespace corvane::sim {

VoltageRegulators::VoltageRegulators(const RegulatorSteps& steps, double ratedCoreVolts,
                                     std::shared_ptr<Machine> machine)
    : steps_(steps), ratedCoreVolts_(ratedCoreVolts), machine_(std::move(machine)) {
  // Pushes step 0 at once, so the machine has both voltages before the first pin write.
  SetVcoreStep(0);
  SetVdimmStep(0);
}

void VoltageRegulators::SetVcoreStep(int step) {
  if (!Valid(step)) return;
  vcoreStep_ = step;
  const double percent = steps_.vcorePercent[static_cast<std::size_t>(step)];
  // With 1.5 V rated, a 10 % step gives 1.65 V.
  if (machine_) machine_->SetCoreVolts(ratedCoreVolts_ * (1.0 + percent / 100.0));
}

void VoltageRegulators::SetVdimmStep(int step) {
  if (!Valid(step)) return;
  vdimmStep_ = step;
  if (machine_) machine_->SetMemoryVolts(steps_.vdimmVolts[static_cast<std::size_t>(step)]);
}

}  // namespace corvane::sim
