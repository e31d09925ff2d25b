#include "engine/Protection.h"

#include "engine/HandOff.h"

namespace corvane {

void Protection::ShowFansFull() {
  HandOff::Run([this] { window_.SetFanSlidersFull(); });
  alerts_.Raise(AlertKind::kFansFull, {});
}

void Protection::EnterDeadlineProtection() {
  steps_.RestoreNominalFsbAndVoltages();
  steps_.ThrottleAtLeast(settings_.ReadBoardString("Qui_CPUThrottlingPercent"));
  HandOff::Run([this] { window_.ShowTooHighCpuTemp(); });
  alerts_.Raise(AlertKind::kDeadline, {});
}

void Protection::Ended() { alerts_.Raise(AlertKind::kProtectionEnded, {}); }

}  // namespace corvane
