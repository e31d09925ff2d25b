/*
 * Puts fans and voltages back through whichever devices exist, and frees the devices;
 * RestoreBoard() has to run before ReleaseDevices(), since it skips null pointers.
 */
#include "engine/BoardDevices.h"

namespace corvane {

void RestoreBoard(BoardDevices& devices) {
  if (devices.HwMonitor) devices.HwMonitor->RestoreFanControl();
  if (devices.GpioVolt) {
    devices.GpioVolt->RestoreVcore();
    devices.GpioVolt->RestoreVdimm();
  }
  if (devices.HwMonitor) devices.HwMonitor->DisarmFanRestore();
}

void ReleaseDevices(BoardDevices& devices) {
  devices.TempSensor.reset();
  devices.HwMonitor.reset();
  devices.ClockGen.reset();
  devices.NorthBridge.reset();
  devices.CpuThrottle.reset();
  devices.GpioVolt.reset();
}

}  // namespace corvane
