#include "helper/PortFilters.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

// --- Super I/O configuration ---
// Entry key bytes (ITE 0x87 0x01 0x55 0x55, Winbond 0x87 0x87) and Winbond's exit key.
constexpr std::array<std::uint8_t, 4> kKeyBytes{0x87, 0x01, 0x55, 0xAA};
constexpr std::uint8_t kRegConfigControl = 0x02, kRegLogicalDevice = 0x07;
// Configuration control: bit 1 returns the chip to waiting for its key; bit 0
// would reset every logical device, so the exit is this value alone.
constexpr std::uint8_t kConfigControlExit = 0x02;
// What the data port reads when no chip is in configuration mode to answer.
constexpr std::uint8_t kFloating = 0xFF;
// What the program reads: control, logical device, chip identity, the monitor
// device's activation and base.
constexpr std::array<std::uint8_t, 7> kReadRegisters{0x02, 0x07, 0x20, 0x21, 0x30, 0x60, 0x61};

// --- SMBus ---
constexpr std::uint8_t kReadBit = 0x01;
constexpr std::uint8_t kEepromFirst = 0xA0, kEepromLast = 0xAF;  // SPD EEPROMs 0x50-0x57, 8-bit form

template <std::size_t N>
bool Listed(const std::array<std::uint8_t, N>& list, std::uint8_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsEeprom(std::uint8_t address) { return address >= kEepromFirst && address <= kEepromLast; }

}  // namespace

SuperIoConfigFilter::SuperIoConfigFilter(std::uint16_t indexPort, std::optional<std::uint8_t> monitorDevice)
    : index_(indexPort), data_(static_cast<std::uint16_t>(indexPort + 1)), monitorDevice_(monitorDevice) {}

bool SuperIoConfigFilter::Admit(std::uint32_t port, std::uint8_t value, FilteredRegisters& held,
                                const PortReader& readNow) const {
  if (port == index_) {
    if (!Listed(kKeyBytes, value) && !Listed(kReadRegisters, value)) return false;
    held.configIndex = value;
    return true;
  }
  if (port != data_ || !held.configIndex) return false;
  // The program leaves configuration mode by writing back what the control
  // register reads with the exit bit set. Where no chip answers (the probe of
  // a chip that is not there) that is all ones, which reaches nobody.
  if (*held.configIndex == kRegConfigControl)
    return value == kConfigControlExit || (value == kFloating && readNow && readNow(data_) == kFloating);
  return *held.configIndex == kRegLogicalDevice && monitorDevice_ == value;
}

bool SmbusAddressFilter::AddressAllowed(std::uint8_t address) const {
  const bool read = (address & kReadBit) != 0;
  const auto device = static_cast<std::uint8_t>(address & ~kReadBit);
  // Where the protocol carries the direction, the address register holds the write form only.
  if (layout_.directionInStart && read) return false;
  if (std::find(layout_.devices.begin(), layout_.devices.end(), device) != layout_.devices.end()) return true;
  return IsEeprom(address) && (read || layout_.directionInStart);
}

bool SmbusAddressFilter::StartAllowed(std::uint8_t value, const FilteredRegisters& held) const {
  if (!held.smbusAddress) return false;
  return !layout_.directionInStart || !IsEeprom(*held.smbusAddress) || (value & kReadBit) != 0;
}

bool SmbusAddressFilter::Admit(std::uint32_t port, std::uint8_t value, FilteredRegisters& held) const {
  if (port == layout_.addressPort) {
    if (!AddressAllowed(value)) return false;
    held.smbusAddress = value;
    return true;
  }
  return (value & layout_.startBits) == 0 || StartAllowed(value, held);
}

}  // namespace corvane
