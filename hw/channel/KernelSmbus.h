#pragma once
// The SMBus where a kernel driver (i2c-i801, i2c-viapro, i2c-nforce2,
// i2c-sis96x) owns the host controller: the kernel serialises every
// transaction with its own users, so the program goes through it. Opening
// /dev/i2c-N needs privilege: each transaction is a request to whatever serves
// the driver requests (the helper, or the simulated board's server).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"

namespace corvane {

// Runs `transaction`; its data holds what was read. False when no server is
// reached, it refuses, or the adapter reports a failure (no answer from the device).
bool RunSmbusTransaction(driver::SmbusTransaction& transaction);
// The adapter's functionality word; none when the server does not serve that adapter.
std::optional<std::uint32_t> ReadSmbusFunctions(std::uint32_t adapter);

// The adapter N whose /sys/class/i2c-adapter/i2c-N/device is `host`'s PCI
// function, where a kernel driver is bound to that function and, unless
// `deviceRoot` is empty, `deviceRoot`/i2c-N exists (i2c-dev is loaded). A
// driver may register several adapters on one function (i2c-nforce2: SMB1
// and SMB2): then only the one whose name carries `host`'s I/O base is
// taken, none when no name does. Looks, loads and unbinds nothing else.
std::optional<std::uint32_t> FindKernelSmbusAdapter(const std::string& sysfsRoot, const std::string& deviceRoot,
                                                    const SmbusHostIdentity& host);
// The controller's I/O base at the end of an adapter's name, as the kernel's
// SMBus drivers write it: "SMBus I801 adapter at 0500" (also i2c-viapro and
// i2c-nforce2), "SiS96x SMBus adapter at 0x10c0". None for another name.
std::optional<std::uint16_t> AdapterNameBase(std::string_view name);
// The I/O base in the name of adapter N below `sysfsRoot`; none when its name
// carries none (or it is not there).
std::optional<std::uint16_t> KernelAdapterBase(const std::string& sysfsRoot, std::uint32_t adapter);
// The PCI function's name in sysfs: "0000:00:1f.3".
std::string PciFunctionName(const SmbusHostIdentity& host);
// A kernel driver is bound to the device at `address` (7-bit) on adapter N
// (/sys/bus/i2c/devices/N-00aa/driver exists): the kernel's lm90 at 0x4C.
bool KernelDriverOwnsI2cDevice(const std::string& sysfsRoot, std::uint32_t adapter, std::uint8_t address);

}  // namespace corvane
