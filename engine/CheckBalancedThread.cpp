#include "engine/CheckBalancedThread.h"

namespace corvane {

void CheckBalancedThread::Execute() {
  while (CheckPause()) SleepMs(1000);
}

}  // namespace corvane
