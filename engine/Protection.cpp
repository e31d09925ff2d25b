#include "engine/Protection.h"

#include "engine/HandOff.h"

namespace corvane {

void Protection::ShowFansFull() {
  HandOff::Run([this] { window_.SetFanSlidersFull(); });
}

void Protection::EnterDeadlineProtection() {
  steps_.RestoreNominalFsbAndVoltages();
  steps_.ThrottleAtLeast(settings_.ReadBoardString("Qui_CPUThrottlingPercent"));
  HandOff::Run([this] { window_.ShowTooHighCpuTemp(); });
}

}  // namespace corvane
