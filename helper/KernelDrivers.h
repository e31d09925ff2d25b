#pragma once
// Kernel drivers already driving the chips the helper serves. Two masters on
// one index/data pair or one SMBus controller corrupt each other's
// transactions (a wrong fan duty, a wrong bus clock written), so the helper
// refuses the ports of a chip a kernel driver is bound to, unless told the
// user accepts the sharing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/channel/IOInterface.h"

namespace corvane {

struct KernelDriverFinding {
  std::string chip;    // "the Super I/O hardware monitor at 0x0290", "the SMBus controller at 0000:00:1f.3"
  std::string driver;  // the kernel driver's name
  std::string device;  // the bound device's name in sysfs
  std::string unbind;  // the sysfs file that unbinds it
  std::vector<std::uint16_t> ports;  // the ports the chip is reached through
  std::string instead;               // how the program reaches the chip without its ports; empty: it does not
};

// Looks in sysfs (`sysfsRoot`, normally /sys) for a driver bound to a Super
// I/O monitor at one of `monitorBases` (hardware-monitor drivers name their
// platform device after the base: it87.656 for 0x290) or to the SMBus host's
// PCI function. The Super I/O finding's ports are its configuration pair and
// the monitor's index/data pair; the SMBus finding's its register block.
std::vector<KernelDriverFinding> FindKernelDrivers(const std::string& sysfsRoot,
                                                   const std::vector<std::uint16_t>& monitorBases,
                                                   const std::optional<SmbusHostIdentity>& smbus);

// One line for the log or the probe: what is bound, and how to unbind or
// blacklist it.
std::string DescribeFinding(const KernelDriverFinding& finding);

}  // namespace corvane
