#pragma once
// The boards of today: where the ports answer with none of the monitors the
// program knows, the kernel's own drivers stand in. The board's settings
// section is named as its firmware names the board (DMI board_name); on the
// first start the keys it lacks are filled in from what the kernel shows, and
// every key the user wrote stays as written. Devices are stored by what
// survives a reboot (name@parent), never by their hwmonN number.

#include <string>
#include <string_view>

#include "engine/BoardDevices.h"
#include "hw/channel/BoardSettings.h"

namespace corvane {

namespace kernel_keys {
constexpr std::string_view kMonitor = "HwmonDevice";         // "nct6799@nct6775.656"
constexpr std::string_view kCpuTempDevice = "CPUTempDevice";  // "coretemp@coretemp.0"
}  // namespace kernel_keys

// /sys/class/dmi/id/board_name, trimmed; empty where the firmware gives none.
std::string KernelBoardName();
// The name cut to `width` characters, an ellipsis marking a cut.
std::string ShortBoardName(std::string_view name, std::size_t width = 14);
// Fills in the keys `section` lacks: the monitor device, the processor sensor,
// CPUFan/SYSFan and their controls (the first two pwm outputs whose matching
// tachometer sees a fan turning), CPUTemp, and AppControlFan = 1.
void FillKernelBoardSettings(std::string_view section);
// Where a kernel driver owns the SMBus host controller and the helper serves
// its i2c-dev adapter (found below the sysfs root, its device file in
// `deviceRoot`): sets KernelSmbusAdapter, so the LM90 and the clock generators
// go through it. Loads and unbinds nothing. False, the adapter cleared, elsewhere.
bool DiscoverKernelSmbus(const std::string& deviceRoot = "/dev");
// Where the kernel's lm90 has the sensor on that adapter, the program cannot
// reach it over the bus: its remote (diode) channel is read through hwmon
// instead, when no sensor was found.
void DiscoverKernelLm90(BoardDevices& devices);
// Adds the kernel's back ends for the kinds the ports gave none of: the
// monitor the settings name, the processor sensor, cpufreq throttling.
void DiscoverKernelDevices(const BoardSettings& settings, BoardDevices& devices);

}  // namespace corvane
