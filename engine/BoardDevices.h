#pragma once
// The devices found on the board, one of each kind at most. The window object
// owns them; the engine's units work on them through a reference, so a device
// replaced or released there is the one they see.

#include <memory>
#include <string_view>

#include "engine/FanChannels.h"
#include "hw/channel/GpioVoltIo.h"
#include "hw/channel/I2cClockGenIo.h"
#include "hw/channel/I2cTempSensorIo.h"
#include "hw/channel/PciCPUThrottIo.h"
#include "hw/channel/PciMchIo.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

struct BoardDevices {
  // The classes discovery kept, by the names its chains use; empty for none.
  struct ClassNames {
    std::string_view NorthBridge, HwMonitor, ClockGen, TempSensor, CpuThrottle, GpioVolt;
  } Classes;
  std::unique_ptr<PciMchIo> NorthBridge;
  std::unique_ptr<ISAHwMonitorIo> HwMonitor;
  std::unique_ptr<I2cClockGenIo> ClockGen;
  std::unique_ptr<I2cTempSensorIo> TempSensor;
  std::unique_ptr<PciCPUThrottIo> CpuThrottle;
  std::unique_ptr<GpioVoltIo> GpioVolt;
  // What the monitor's fan outputs were last seen holding.
  FanDutyLedger FanDuties;

  // Highest duty of the monitor's fan outputs (0 without a monitor).
  int MaxDuty() const { return HwMonitor ? HwMonitor->MaxDuty : 0; }
};

// The fans and the voltages back as the board had them before this program,
// then the helper's own restore (should this program die) disarmed.
void RestoreBoard(BoardDevices& devices);
// Lets the devices go, the temperature sensor first and the overvoltage control last.
void ReleaseDevices(BoardDevices& devices);

}  // namespace corvane
