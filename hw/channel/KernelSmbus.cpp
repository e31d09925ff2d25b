/*
 * Reaches the SMBus through a kernel driver when one is bound to the host controller. Transactions
 * and the functionality query go as requests to DriverHandle, while finding the adapter and
 * checking for bound devices only look at sysfs and device paths. The adapter number found is what
 * the request functions and the ownership check take.
 */
#include "hw/channel/KernelSmbus.h"

#include <cstdio>
#include <filesystem>

#include "hw/channel/Channel.h"

namespace corvane {
namespace fs = std::filesystem;

bool RunSmbusTransaction(driver::SmbusTransaction& transaction) {
  std::array<std::uint8_t, driver::smbus::kLength> buffer{};
  driver::EncodeSmbusTransaction(transaction, buffer);
  if (!DriverHandle || !DriverHandle->DeviceIoControl(driver::kSmbusTransaction, buffer)) return false;
  // Replaced only after the request succeeded, so a failed call leaves the caller's transaction as
  // it was.
  transaction = *driver::DecodeSmbusTransaction(buffer);
  return true;
}

std::optional<std::uint32_t> ReadSmbusFunctions(std::uint32_t adapter) {
  std::array<std::uint8_t, driver::smbus_functions::kLength> buffer{};
  driver::Put32(buffer, driver::smbus_functions::kAdapter, adapter);
  if (!DriverHandle || !DriverHandle->DeviceIoControl(driver::kSmbusFunctions, buffer)) return std::nullopt;
  return driver::Get32(buffer, driver::smbus_functions::kFunctions);
}

std::string PciFunctionName(const SmbusHostIdentity& host) {
  char name[16];
  std::snprintf(name, sizeof name, "0000:00:%02x.%u", static_cast<unsigned>(host.device),
                static_cast<unsigned>(host.function & 7));
  return name;
}

std::optional<std::uint32_t> FindKernelSmbusAdapter(const std::string& sysfsRoot, const std::string& deviceRoot,
                                                    const SmbusHostIdentity& host) {
  const std::string function = PciFunctionName(host);
  std::error_code failure;
  // Without a `driver` entry no kernel driver is bound to the controller, and the scan is
  // pointless.
  if (!fs::exists(sysfsRoot + "/bus/pci/devices/" + function + "/driver", failure)) return std::nullopt;
  fs::directory_iterator entry(sysfsRoot + "/class/i2c-adapter", failure);
  for (; !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
    const std::string name = entry->path().filename().string();
    unsigned number = 0;
    int consumed = 0;
    // %n records how far the match got, so the whole name must fit: "i2c-3" passes, "i2c-3x" does
    // not.
    if (std::sscanf(name.c_str(), "i2c-%u%n", &number, &consumed) != 1 ||
        static_cast<std::size_t>(consumed) != name.size())
      continue;
    std::error_code unresolved;
    // `device` is a symlink in sysfs; resolving it gives a path whose last part can be compared
    // with the PCI function name.
    const fs::path device = fs::canonical(entry->path() / "device", unresolved);
    if (unresolved || device.filename() != function) continue;
    if (fs::exists(deviceRoot + "/" + name, unresolved)) return number;
  }
  return std::nullopt;
}

bool KernelDriverOwnsI2cDevice(const std::string& sysfsRoot, std::uint32_t adapter, std::uint8_t address) {
  char name[24];
  // Adapter 0 and address 0x4C give "0-004c".
  std::snprintf(name, sizeof name, "%u-%04x", adapter, static_cast<unsigned>(address));
  std::error_code failure;
  return fs::exists(sysfsRoot + "/bus/i2c/devices/" + name + "/driver", failure);
}

}  // namespace corvane
