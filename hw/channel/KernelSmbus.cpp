/*
 * Reaches an SMBus through the kernel's own adapter. Transactions and the functionality query are
 * each packed into a buffer, sent through the shared DriverHandle and read back from that same
 * buffer. The lookups need no request: they turn the host's PCI function into a sysfs name, gather
 * the adapters hanging off it and settle on one, by the I/O base in its name if there are several.
 */
#include "hw/channel/KernelSmbus.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hw/channel/Channel.h"

namespace corvane {
namespace fs = std::filesystem;

bool RunSmbusTransaction(driver::SmbusTransaction& transaction) {
  std::array<std::uint8_t, driver::smbus::kLength> buffer{};
  driver::EncodeSmbusTransaction(transaction, buffer);
  // A missing handle counts as a refusal. The reply lands in the local buffer, so after false the
  // caller's transaction is unchanged.
  if (!DriverHandle || !DriverHandle->DeviceIoControl(driver::kSmbusTransaction, buffer)) return false;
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
  // Device 31, function 3 gives "0000:00:1f.3": 12 characters and the NUL. Domain and bus are
  // fixed at 0.
  char name[16];
  std::snprintf(name, sizeof name, "0000:00:%02x.%u", static_cast<unsigned>(host.device),
                static_cast<unsigned>(host.function & 7));
  return name;
}

std::optional<std::uint16_t> AdapterNameBase(std::string_view name) {
  constexpr std::string_view kAt = " at ", kHexPrefix = "0x";
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.remove_suffix(1);
  const std::size_t at = name.rfind(kAt);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(at + kAt.size());
  // from_chars takes no "0x" in base 16: it would read the 0, stop at the x and fail the end check
  // below.
  if (digits.starts_with(kHexPrefix)) digits.remove_prefix(kHexPrefix.size());
  unsigned base = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), base, 16);
  // The digits must fill the rest of the name, and the range check keeps 0x10500 from being cut to
  // 0x0500 by the cast.
  if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() || base > 0xFFFF)
    return std::nullopt;
  return static_cast<std::uint16_t>(base);
}

std::optional<std::uint16_t> KernelAdapterBase(const std::string& sysfsRoot, std::uint32_t adapter) {
  // An unreadable file leaves the name empty, which parses to no base.
  std::ifstream file(sysfsRoot + "/class/i2c-adapter/i2c-" + std::to_string(adapter) + "/name");
  std::string name;
  std::getline(file, name);
  return AdapterNameBase(name);
}

namespace {

// The i2c-N below class/i2c-adapter whose device is the PCI function `function`.
std::vector<std::uint32_t> AdaptersOfFunction(const std::string& sysfsRoot, const std::string& function) {
  std::vector<std::uint32_t> found;
  std::error_code failure;
  fs::directory_iterator entry(sysfsRoot + "/class/i2c-adapter", failure);
  for (; !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
    const std::string name = entry->path().filename().string();
    unsigned number = 0;
    int consumed = 0;
    // %n stores the length matched, so "i2c-1x" (5 of 6 characters) is skipped.
    if (std::sscanf(name.c_str(), "i2c-%u%n", &number, &consumed) != 1 ||
        static_cast<std::size_t>(consumed) != name.size())
      continue;
    std::error_code unresolved;
    // Resolves the symlink, as the PCI function's name is the last part of the real path.
    const fs::path device = fs::canonical(entry->path() / "device", unresolved);
    if (!unresolved && device.filename() == function) found.push_back(number);
  }
  // Directory order is unspecified; sorting makes the lowest number win if two names carry the
  // same base.
  std::sort(found.begin(), found.end());
  return found;
}

// The one adapter of the function; of several, the one named with `base`.
std::optional<std::uint32_t> ControllersAdapter(const std::string& sysfsRoot, const std::vector<std::uint32_t>& adapters,
                                                std::uint16_t base) {
  // A lone adapter is taken without looking at its name.
  if (adapters.size() == 1) return adapters.front();
  const auto named = std::find_if(adapters.begin(), adapters.end(), [&](std::uint32_t adapter) {
    // An adapter without a base compares unequal even to 0.
    return KernelAdapterBase(sysfsRoot, adapter) == base;
  });
  if (named == adapters.end()) return std::nullopt;
  return *named;
}

}  // namespace

std::optional<std::uint32_t> FindKernelSmbusAdapter(const std::string& sysfsRoot, const std::string& deviceRoot,
                                                    const SmbusHostIdentity& host) {
  const std::string function = PciFunctionName(host);
  std::error_code failure;
  if (!fs::exists(sysfsRoot + "/bus/pci/devices/" + function + "/driver", failure)) return std::nullopt;
  const std::vector<std::uint32_t> adapters = AdaptersOfFunction(sysfsRoot, function);
  const std::optional<std::uint32_t> chosen = ControllersAdapter(sysfsRoot, adapters, host.base);
  if (!chosen || deviceRoot.empty() || fs::exists(deviceRoot + "/i2c-" + std::to_string(*chosen), failure))
    return chosen;
  return std::nullopt;
}

bool KernelDriverOwnsI2cDevice(const std::string& sysfsRoot, std::uint32_t adapter, std::uint8_t address) {
  // Adapter 0 with address 0x4C gives "0-004c"; the 8-bit form 0x98 would name another device.
  char name[24];
  std::snprintf(name, sizeof name, "%u-%04x", adapter, static_cast<unsigned>(address));
  std::error_code failure;
  return fs::exists(sysfsRoot + "/bus/i2c/devices/" + name + "/driver", failure);
}

}  // namespace corvane
