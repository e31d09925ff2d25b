/*
 * Builds the folders, links and small files through which a reader of /sys and /dev recognises an
 * SMBus adapter held by a kernel driver. The host's code picks the driver, and the function's
 * folder and driver link come first because the adapters hang below it. The controllers' bases
 * then become adapters numbered upward from the layout's first number. The first step found to
 * have failed ends the work with false, and what was made before it stays.
 */
#include "sim/kernel/KernelSmbus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hw/channel/KernelSmbus.h"

namespace corvane::sim {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kNforceSmb1BaseRegister = 0x50;
constexpr std::uint16_t kIoBaseMask = 0xFFFC;  // the low bits of an I/O base register are flags

// The kernel's driver for a south bridge's SMBus function, and how it names an adapter.
struct KernelDriver {
  const char* name;
  const char* adapterName;  // printf format of the controller's base
};

KernelDriver DriverFor(std::int16_t code) {
  switch (code) {
    case smbus_host::kViaVt8233A:
    case smbus_host::kViaVt8235:
    case smbus_host::kViaVt8237: return {"vt596_smbus", "SMBus Via Pro adapter at %04x"};
    case smbus_host::kNvidia0064:
    case smbus_host::kNvidia00D4: return {"nForce2_smbus", "SMBus nForce2 adapter at %04x"};
    case smbus_host::kSis962: return {"sis96x_smbus", "SiS96x SMBus adapter at 0x%04x"};
    // Any code without a case above gets this driver, so a south bridge with another driver needs
    // its own case.
    default: return {"i801_smbus", "SMBus I801 adapter at %04x"};
  }
}

bool IsNforce(std::int16_t code) { return code == smbus_host::kNvidia0064 || code == smbus_host::kNvidia00D4; }

// The controllers' bases in the order the driver registers their adapters.
std::vector<std::uint16_t> ControllerBases(const SmbusHostIdentity& host, const PciWordReader& config) {
  if (!IsNforce(host.code)) return {host.base};
  // Masking turns 0x5001 into 0x5000. A register with only flag bits set becomes 0 and counts as
  // holding no base.
  const std::uint16_t smb1 =
      config ? static_cast<std::uint16_t>(config(0, host.device, host.function, kNforceSmb1BaseRegister) & kIoBaseMask)
             : 0;
  if (smb1 == 0) return {host.base};  // the driver finds no SMB1
  // The order decides the numbers: with a first adapter of 1, smb1 becomes i2c-1 and host.base
  // i2c-2.
  return {smb1, host.base};
}

// The target is stored as given, so the roots must be absolute for the links to resolve. An entry
// already at `at` is a failure too.
bool Link(const fs::path& target, const fs::path& at, std::error_code& failure) {
  fs::create_directories(at.parent_path(), failure);
  if (!failure) fs::create_directory_symlink(target, at, failure);
  return !failure;
}

std::string AdapterName(const KernelDriver& driver, std::uint16_t base) {
  char name[48];
  std::snprintf(name, sizeof name, driver.adapterName, static_cast<unsigned>(base));
  return name;
}

// One adapter of the function: its folder, name and links, and its device file.
bool PresentAdapter(const KernelSmbusLayout& layout, const fs::path& function, std::uint32_t number,
                    const std::string& name) {
  const fs::path sys = layout.sysfsRoot;
  const std::string adapter = "i2c-" + std::to_string(number);
  std::error_code failure;
  fs::create_directories(function / adapter, failure);
  if (failure || !Link(function, function / adapter / "device", failure) ||
      !Link(function / adapter, sys / "class/i2c-adapter" / adapter, failure))
    return false;
  std::ofstream(function / adapter / "name") << name << "\n";
  if (!layout.i2cDevLoaded) return true;
  fs::create_directories(layout.deviceRoot, failure);
  // The temporary stream creates an empty file and closes it at once. Its state is not looked at,
  // so the existence test below is what notices a failed creation.
  std::ofstream(fs::path(layout.deviceRoot) / adapter);
  return !failure && fs::exists(fs::path(layout.deviceRoot) / adapter, failure);
}

// The kernel's lm90 bound to the sensor at 0x4C on adapter `number`.
bool BindLm90(const fs::path& sys, const fs::path& function, std::uint32_t number) {
  const fs::path sensor = function / ("i2c-" + std::to_string(number)) / (std::to_string(number) + "-004c");
  std::error_code failure;
  fs::create_directories(sys / "bus/i2c/drivers/lm90", failure);
  // The first Link also creates the sensor's folder, as the parent of "driver", before the second
  // one points to it.
  return !failure && Link(sys / "bus/i2c/drivers/lm90", sensor / "driver", failure) &&
         Link(sensor, sys / "bus/i2c/devices" / sensor.filename(), failure);
}

}  // namespace

bool PresentKernelSmbus(const KernelSmbusLayout& layout, const SmbusHostIdentity& host, const PciWordReader& config) {
  const fs::path sys = layout.sysfsRoot;
  const KernelDriver driver = DriverFor(host.code);
  const std::string functionName = PciFunctionName(host);
  const fs::path function = sys / "devices/pci0000:00" / functionName;
  std::error_code failure;
  fs::create_directories(function, failure);
  fs::create_directories(sys / "bus/pci/drivers" / driver.name, failure);
  if (failure || !Link(sys / "bus/pci/drivers" / driver.name, function / "driver", failure) ||
      !Link(function, sys / "bus/pci/devices" / functionName, failure))
    return false;
  std::uint32_t number = layout.adapter;
  for (const std::uint16_t base : ControllerBases(host, config)) {
    if (!PresentAdapter(layout, function, number, AdapterName(driver, base))) return false;
    // The sensor sits on the controller at host.base, which is the second adapter when SMB1 is
    // present.
    if (base == host.base && layout.lm90Bound && !BindLm90(sys, function, number)) return false;
    ++number;
  }
  return true;
}

}  // namespace corvane::sim
