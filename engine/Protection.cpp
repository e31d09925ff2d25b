/*
 * Carries out the entry into each over-temperature protection, raises the alerts for entry and
 * end, and words the active state from its arguments alone.
 */
#include "engine/Protection.h"

#include "engine/HandOff.h"

namespace corvane {

void Protection::ShowFansFull() {
  HandOff::Run([this] { window_.SetFanSlidersFull(); });
  alerts_.Raise(AlertKind::kFansFull, {});
}

void Protection::EnterDeadlineProtection() {
  // The board is acted on first, so bus, voltages and throttling don't wait for the window to show
  // the warning.
  steps_.RestoreNominalFsbAndVoltages();
  steps_.ThrottleAtLeast(settings_.ReadBoardString("Qui_CPUThrottlingPercent"));
  HandOff::Run([this] { window_.ShowTooHighCpuTemp(); });
  alerts_.Raise(AlertKind::kDeadline, {});
}

void Protection::Ended() { alerts_.Raise(AlertKind::kProtectionEnded, {}); }

std::string Protection::ActiveText(bool fansFull, bool deadline, int maxCpuTemp, double deadlineTemp) {
  std::string text;
  if (fansFull) text = "Fans at full speed: the CPU reached " + std::to_string(maxCpuTemp) + " \u00B0C";
  if (deadline) {
    if (!text.empty()) text += '\n';
    // The cast drops the fraction: a deadline of 84.9 reads as 84.
    text += "Deadline protection at " + std::to_string(static_cast<int>(deadlineTemp)) +
            " \u00B0C: bus clock and voltages restored, CPU throttled";
  }
  return text;
}

}  // namespace corvane
