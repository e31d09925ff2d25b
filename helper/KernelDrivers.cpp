/*
 * Follows the driver links of a sysfs tree to learn which chips already have a kernel driver, and
 * turns each into a finding. The Super I/O search scans the platform devices by name once per
 * base, while the SMBus search goes straight to one PCI function. Both append to the same vector,
 * monitors first, and a missing folder or an unbound device adds nothing. DescribeFinding then
 * words a finding by whether its `instead` text is set.
 */
#include "helper/KernelDrivers.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "hw/channel/KernelSmbus.h"

namespace corvane {
namespace {

constexpr std::uint16_t kConfigIndex = 0x2E, kConfigData = 0x2F;
constexpr std::uint16_t kMonitorIndexOffset = 5, kMonitorDataOffset = 6;
constexpr std::uint16_t kSmbusRegisterSpan = 0x28;  // covers every host's registers and block data

// The driver a sysfs device folder is bound to, or empty.
std::string BoundDriver(const std::string& deviceFolder) {
  // The error_code overload turns a missing link into an empty answer rather than an exception, so
  // an unbound device is an ordinary result. Only the link's last component counts: a target
  // ending in drivers/it87 gives it87.
  std::error_code failure;
  const auto target = std::filesystem::read_symlink(deviceFolder + "/driver", failure);
  return failure ? std::string() : target.filename().string();
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void FindSuperIoDriver(const std::string& sysfs, std::uint16_t base, std::vector<KernelDriverFinding>& found) {
  const std::string folder = sysfs + "/bus/platform/devices";
  const std::string suffix = "." + std::to_string(base);
  DIR* devices = ::opendir(folder.c_str());
  if (devices == nullptr) return;
  while (const dirent* entry = ::readdir(devices)) {
    const std::string name = entry->d_name;
    // The suffix holds the base in decimal with its dot, so 0x290 looks for ".656". The dot keeps
    // a device ending in .1656 from matching, and a name that is nothing but the suffix is passed
    // over.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string driver = BoundDriver(folder + "/" + name);
    if (driver.empty()) continue;
    // For base 0x290 the ports are 0x2E, 0x2F, 0x295 and 0x296. The empty last field makes
    // DescribeFinding give the unbinding advice.
    found.push_back({"the Super I/O hardware monitor at " + Hex(base), driver, name,
                     sysfs + "/bus/platform/drivers/" + driver + "/unbind",
                     {kConfigIndex, kConfigData, static_cast<std::uint16_t>(base + kMonitorIndexOffset),
                      static_cast<std::uint16_t>(base + kMonitorDataOffset)},
                     {}});
  }
  ::closedir(devices);
}

void FindSmbusDriver(const std::string& sysfs, const SmbusHostIdentity& host, std::vector<KernelDriverFinding>& found) {
  const std::string name = PciFunctionName(host);
  const std::string driver = BoundDriver(sysfs + "/bus/pci/devices/" + name);
  if (driver.empty()) return;
  KernelDriverFinding finding{std::string("the SMBus controller at ") + name, driver, name,
                              sysfs + "/bus/pci/drivers/" + driver + "/unbind", {},
                              "the clock generator and the LM90 are reached through the kernel's i2c-dev "
                              "(/dev/i2c-N; load it with 'modprobe i2c-dev' where it is missing)"};
  // Lists the whole register block port by port: a base of 0x400 gives 0x400 to 0x427.
  for (std::uint16_t offset = 0; offset < kSmbusRegisterSpan; ++offset)
    finding.ports.push_back(static_cast<std::uint16_t>(host.base + offset));
  found.push_back(std::move(finding));
}

}  // namespace

std::vector<KernelDriverFinding> FindKernelDrivers(const std::string& sysfsRoot,
                                                   const std::vector<std::uint16_t>& monitorBases,
                                                   const std::optional<SmbusHostIdentity>& smbus) {
  std::vector<KernelDriverFinding> found;
  for (const std::uint16_t base : monitorBases) FindSuperIoDriver(sysfsRoot, base, found);
  if (smbus) FindSmbusDriver(sysfsRoot, *smbus, found);
  return found;
}

std::string DescribeFinding(const KernelDriverFinding& f) {
  if (!f.instead.empty())
    return "the kernel driver '" + f.driver + "' is bound to " + f.chip + " (" + f.device +
           "); corvane-helper refuses its ports, and " + f.instead;
  return "the kernel driver '" + f.driver + "' is bound to " + f.chip + " (" + f.device +
         "); two masters on one chip corrupt each other's transactions, so corvane-helper refuses its ports. "
         "Unbind it (echo " + f.device + " > " + f.unbind + ") or blacklist it (a line 'blacklist " + f.driver +
         "' in /etc/modprobe.d/corvane.conf), or start corvane-helper with --share-with-kernel-drivers";
}

}  // namespace corvane
