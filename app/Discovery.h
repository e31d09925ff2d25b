#pragma once
// Device discovery: for each kind of device, candidate classes are built one
// after another in a fixed order and asked to Detect; the first that answers
// stays, the others are destroyed.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hw/channel/BoardSettings.h"
#include "hw/channel/GpioVoltIo.h"
#include "hw/channel/I2cClockGenIo.h"
#include "hw/channel/I2cTempSensorIo.h"
#include "hw/channel/PciCPUThrottIo.h"
#include "hw/channel/PciMchIo.h"
#include "hw/monitor/ISAHwMonitorIo.h"
#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"

namespace corvane {

// What a candidate's constructor may need to know about the board.
struct DiscoveryContext {
  const BoardSettings& settings;
  std::string_view boardModelCode;
  std::string_view biosIdString;
  const PciMchIo* northBridge = nullptr;  // found by the first chain
  ISAHwMonitorIo* hwMonitor = nullptr;    // found by the second chain
};

using DiscoveredDevices = BoardDevices;

// Runs the six chains in their order: north bridge, hardware monitor, clock
// generator, SMBus temperature sensor, CPU throttling, GPIO overvoltage.
DiscoveredDevices DiscoverDevices(const BoardSettings& settings, std::string_view boardModelCode,
                                  std::string_view biosIdString);

// The classes each chain tries, in order, for this board (some entries depend
// on the board's identity). Names without a class in this build are skipped.
std::vector<std::string_view> NorthBridgeCandidates();
std::vector<std::string_view> MonitorCandidates();
std::vector<std::string_view> ClockGenCandidates(std::string_view boardModelCode, std::string_view biosIdString);
std::vector<std::string_view> TempSensorCandidates();
std::vector<std::string_view> ThrottleCandidates();
std::vector<std::string_view> GpioVoltCandidates();

// The board's fan and temperature channels from its settings.
BoardChannels ReadBoardChannels(const BoardSettings& settings);

}  // namespace corvane
