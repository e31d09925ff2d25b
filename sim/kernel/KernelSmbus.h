#pragma once
// A simulated board's SMBus "owned by a kernel driver": the part of /sys and
// /dev that the kernel shows when its SMBus driver is bound to the south
// bridge's SMBus function and i2c-dev is loaded. The driver is the one the
// kernel binds to that south bridge, its adapters named as that driver names
// them, with the controller's I/O base.
//
//   devices/pci0000:00/0000:00:DD.F/driver -> bus/pci/drivers/<driver>
//   devices/pci0000:00/0000:00:DD.F/i2c-N/device -> the function's folder
//   devices/pci0000:00/0000:00:DD.F/i2c-N/name: "SMBus I801 adapter at 0500"
//   bus/pci/devices/0000:00:DD.F, class/i2c-adapter/i2c-N: links to the above
//   bus/i2c/devices/N-004c/driver -> the kernel's lm90 (only where asked)
//   <device root>/i2c-N: a stand-in for the device file (never opened)
//
// i2c-nforce2 registers two adapters on the nVidia function, SMB1 (base in
// configuration register 0x50) as N and SMB2 (register 0x54) as N + 1, SMB1
// only where its register holds a base. The transactions themselves are the
// board's KernelAdapter's.

#include <cstdint>
#include <string>

#include "hw/channel/IOInterface.h"

namespace corvane::sim {

struct KernelSmbusLayout {
  std::string sysfsRoot;
  std::string deviceRoot;
  std::uint32_t adapter = 0;  // the first adapter's number
  bool i2cDevLoaded = true;   // the device files are there
  bool lm90Bound = false;     // the kernel's lm90 has the sensor at 0x4C
};

// Lays the tree out for the SMBus function of `host`, whose configuration
// registers `config` reads (only the nForce's SMB1 base is read; without
// `config`, no SMB1). False when a folder, link or file cannot be made.
bool PresentKernelSmbus(const KernelSmbusLayout& layout, const SmbusHostIdentity& host,
                        const PciWordReader& config = {});

}  // namespace corvane::sim
