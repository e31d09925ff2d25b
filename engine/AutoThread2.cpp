#include "engine/AutoThread2.h"

namespace corvane {

void AutoThread2::Execute() {
  while (CheckPause()) SleepMs(2000);
}

}  // namespace corvane
