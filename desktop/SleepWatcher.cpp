#include "desktop/SleepWatcher.h"

namespace corvane {

bool SleepWatcher::Watch(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnection connection(bus);
  return connection.connect(kService, kPath, kInterface, kSignal, this, SLOT(PrepareForSleep(bool)));
}

// true: about to sleep (nothing to do); false: awake again.
void SleepWatcher::PrepareForSleep(bool start) {
  if (!start) emit resumed();
}

}  // namespace corvane
