/*
 * Spaces out the host's KeepControl calls; the time is stored only after a call returns, so a
 * throwing one stays due.
 */
#include "engine/ControlKeeper.h"

#include <algorithm>

#include "hw/channel/Clock.h"

namespace corvane {

void ControlKeeper::Keep() {
  if (MsUntilDue() > 0) return;
  host_.KeepControl();
  keptMs_ = CurrentClock().NowMs();
}

std::int64_t ControlKeeper::MsUntilDue() const {
  if (!keptMs_) return 0;
  return std::max<std::int64_t>(0, *keptMs_ + kEveryMs - CurrentClock().NowMs());
}

}  // namespace corvane
