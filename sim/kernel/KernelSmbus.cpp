/*
 * Builds the folders and symbolic links of a bound SMBus driver under the given roots, then the
 * optional sensor and device file, stopping at the first link that fails.
 */
#include "sim/kernel/KernelSmbus.h"

#include <filesystem>
#include <fstream>

#include "hw/channel/KernelSmbus.h"

namespace corvane::sim {
namespace fs = std::filesystem;

namespace {

// The target is stored in the link as given, so a relative root would resolve against the link's
// own folder. An existing link counts as a failure, so the tree needs a fresh root.
bool Link(const fs::path& target, const fs::path& at, std::error_code& failure) {
  fs::create_directories(at.parent_path(), failure);
  if (!failure) fs::create_directory_symlink(target, at, failure);
  return !failure;
}

}  // namespace

bool PresentKernelSmbus(const KernelSmbusLayout& layout, const SmbusHostIdentity& host) {
  const fs::path sys = layout.sysfsRoot;
  const std::string function = PciFunctionName(host);
  const std::string adapter = "i2c-" + std::to_string(layout.adapter);
  const fs::path device = sys / "devices/pci0000:00" / function;
  std::error_code failure;
  fs::create_directories(device / adapter, failure);
  fs::create_directories(sys / "bus/pci/drivers" / layout.driver, failure);
  if (failure || !Link(sys / "bus/pci/drivers" / layout.driver, device / "driver", failure) ||
      !Link(device, device / adapter / "device", failure) || !Link(device, sys / "bus/pci/devices" / function, failure) ||
      !Link(device / adapter, sys / "class/i2c-adapter" / adapter, failure))
    return false;
  if (layout.lm90Bound) {
    const fs::path sensor = device / adapter / (std::to_string(layout.adapter) + "-004c");
    fs::create_directories(sys / "bus/i2c/drivers/lm90", failure);
    if (failure || !Link(sys / "bus/i2c/drivers/lm90", sensor / "driver", failure) ||
        !Link(sensor, sys / "bus/i2c/devices" / sensor.filename(), failure))
      return false;
  }
  // Without i2c-dev the missing device file is the wanted result, hence success.
  if (!layout.i2cDevLoaded) return true;
  fs::create_directories(layout.deviceRoot, failure);
  // The temporary stream creates an empty file and closes it at once. It throws nothing on
  // failure, so the next line checks that the file exists.
  std::ofstream(fs::path(layout.deviceRoot) / adapter);
  return !failure && fs::exists(fs::path(layout.deviceRoot) / adapter, failure);
}

}  // namespace corvane::sim
