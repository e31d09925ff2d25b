#include "engine/HwMonitorThread.h"

namespace corvane {

void HwMonitorThread::Execute() {
  while (CheckPause()) SleepMs(1000);
}

}  // namespace corvane
