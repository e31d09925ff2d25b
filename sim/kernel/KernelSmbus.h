#pragma once
// A simulated board's SMBus "owned by a kernel driver": the part of /sys and
// /dev that the kernel shows when its SMBus driver is bound to the south
// bridge's SMBus function and i2c-dev is loaded.
//
//   devices/pci0000:00/0000:00:DD.F/driver -> bus/pci/drivers/<driver>
//   devices/pci0000:00/0000:00:DD.F/i2c-N/device -> the function's folder
//   bus/pci/devices/0000:00:DD.F, class/i2c-adapter/i2c-N: links to the above
//   bus/i2c/devices/N-004c/driver -> the kernel's lm90 (only where asked)
//   <device root>/i2c-N: a stand-in for the device file (never opened)
//
// The transactions themselves are the board's KernelAdapter's.

#include <cstdint>
#include <string>
#include <string_view>

#include "hw/channel/IOInterface.h"

namespace corvane::sim {

struct KernelSmbusLayout {
  std::string sysfsRoot;
  std::string deviceRoot;
  std::uint32_t adapter = 0;
  std::string driver = "i2c-i801";
  bool i2cDevLoaded = true;   // the device file is there
  bool lm90Bound = false;     // the kernel's lm90 has the sensor at 0x4C
};

// Lays the tree out for the SMBus function of `host`; false when a folder or
// link cannot be made.
bool PresentKernelSmbus(const KernelSmbusLayout& layout, const SmbusHostIdentity& host);

}  // namespace corvane::sim
