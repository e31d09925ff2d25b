/*
 * Words an alert by its kind and detail and hands it on for delivery, unless one of the same kind
 * went out too recently.
 */
#include "engine/Alerts.h"

#include "hw/channel/Clock.h"

namespace corvane {

std::string AlertText(AlertKind kind, const std::string& detail) {
  switch (kind) {
    case AlertKind::kFansFull:
      return "The CPU reached its temperature limit: both fans run at full speed.";
    case AlertKind::kDeadline:
      return "The CPU reached its deadline temperature: bus clock and voltages are back to normal and the CPU "
             "is throttled.";
    case AlertKind::kProtectionEnded:
      return "The CPU has cooled down: the protection has ended and the mode applies again.";
    case AlertKind::kFanStalled:
      return "The " + detail + " had stopped and was restarted at full speed.";
    case AlertKind::kSensorLost:
      // With no detail the brackets are left out too.
      return "The CPU temperature sensor" + (detail.empty() ? std::string() : " (" + detail + ")") +
             " stopped answering: the hardware monitor's reading is used instead.";
    case AlertKind::kFanWear:
      return detail;
    case AlertKind::kMonitorGone:
      return "The hardware monitor " + detail + " has gone (its driver was unloaded): the fans run under the "
             "chip's own control.";
  }
  return detail;
}

void AlertLimiter::Raise(AlertKind kind, const std::string& detail) {
  if (!enabled_()) return;
  {
    const std::int64_t now = CurrentClock().NowMs();
    std::lock_guard lock(mutex_);
    std::optional<std::int64_t>& last = lastMs_[static_cast<std::size_t>(kind)];
    // A dropped alert does not move the time, so a steady stream still gets through once per gap.
    // The detail is not compared: a second fan's stall soon after the first's is dropped.
    if (last && now - *last < kMinGapMs) return;
    last = now;
  }
  // Called with the lock released, so a slow delivery does not hold up other threads' alerts.
  deliver_(kind, AlertText(kind, detail));
}

}  // namespace corvane
