/*
 * Keeps the ports a client may use as two bitsets, one for reads and one for writes, with byte
 * ranges and two filters for ports whose writes depend on the value. The Allow calls fill them,
 * Remove takes a port out, and the May calls answer for one access. `any_` lets every 16-bit port
 * through; without it the deny-list is checked ahead of the bitsets, so listing a denied port
 * opens nothing. The filters record admitted writes in the caller's `held`, so the list itself
 * does not change while it answers.
 */
#include "helper/PortAllowList.h"

#include <algorithm>

#include "hw/channel/IOInterface.h"

namespace corvane {
namespace {

constexpr std::uint32_t kLastPort = 0xFFFF;
constexpr std::uint16_t kPciDataPorts = 4;  // 0xCFC-0xCFF
constexpr std::uint32_t kPciLastPort = 0xCFF;
constexpr std::uint32_t kLastBus0Device = 31, kLastFunction = 7, kLastPciRegister = 0xFF;
constexpr std::uint32_t kPciVendorId = 0x00, kPciDeviceId = 0x02;

// --- the deny-list ---
constexpr std::uint32_t kLastLegacyPort = 0xFF;
constexpr std::uint32_t kApmControlPort = 0xB2;
constexpr std::uint32_t kVgaFirst = 0x3B0, kVgaLast = 0x3DF;

bool IsSuperIoConfigPort(std::uint32_t port) {
  return port == 0x2E || port == 0x2F || port == 0x4E || port == 0x4F;
}

// Refused whatever a list says, reads and writes (the exceptions aside).
bool Denied(std::uint32_t port) {
  // Of the legacy ports, 0x2E, 0x2F, 0x4E, 0x4F and 0xB2 get past this and 0x92 does not; a port
  // that gets past still needs an entry on the list.
  if (port <= kLastLegacyPort) return !IsSuperIoConfigPort(port) && port != kApmControlPort;
  return port >= kVgaFirst && port <= kVgaLast;
}

bool IsPciConfigPort(std::uint32_t port) { return port >= kPciConfigAddressPort && port <= kPciLastPort; }

}  // namespace

void PortAllowList::AllowReadWrite(std::uint16_t port) {
  read_.set(port);
  write_.set(port);
}

void PortAllowList::AllowRead(std::uint16_t port) { read_.set(port); }

void PortAllowList::AllowWrites(std::uint16_t port, std::uint8_t first, std::uint8_t last) {
  read_.set(port);
  // Ranges add up: a port given 1..2 and then 7..7 takes 1, 2 and 7 but not 3.
  ranges_.push_back({port, first, last});
}

void PortAllowList::AllowPciConfigReads(std::span<const PciRegister> registers) {
  pci_ = true;
  pciRegisters_.assign(registers.begin(), registers.end());
  for (std::uint16_t offset = 0; offset < kPciDataPorts; ++offset)
    read_.set(static_cast<std::uint16_t>(kPciConfigDataPort + offset));
}

void PortAllowList::AllowSuperIoConfiguration(std::uint16_t indexPort, std::optional<std::uint8_t> monitorDevice) {
  superIo_.emplace(indexPort, monitorDevice);
  read_.set(indexPort);
  read_.set(static_cast<std::uint16_t>(indexPort + 1));
}

void PortAllowList::AllowSmbusTransfers(const SmbusHostLayout& layout) {
  smbus_.emplace(layout);
  read_.set(layout.addressPort);
  read_.set(layout.startPort);
}

void PortAllowList::Remove(std::uint16_t port) {
  read_.reset(port);
  write_.reset(port);
  std::erase_if(ranges_, [port](const ValueRange& range) { return range.port == port; });
  // Losing either port drops the whole filter: with 0x2E removed, writes to 0x2F are refused too,
  // while its read bit stays.
  if (superIo_ && superIo_->Covers(port)) superIo_.reset();
  if (smbus_ && smbus_->Covers(port)) smbus_.reset();
}

bool PortAllowList::MayRead(std::uint32_t port) const {
  // The limit is tested first because bitset::test throws for a position beyond its size.
  if (port > kLastPort) return false;
  return any_ || (!Denied(port) && read_.test(port));
}

bool PortAllowList::MayWrite(std::uint32_t port, std::uint8_t value, FilteredRegisters& held,
                             const PortReader& readNow) const {
  if (port > kLastPort) return false;
  if (any_) return true;
  // The deny-list's two exceptions pass in their limited form only.
  if (port == kApmControlPort) return InRange(port, value);
  if (IsSuperIoConfigPort(port))
    return superIo_ && superIo_->Covers(port) && superIo_->Admit(port, value, held, readNow);
  if (Denied(port) || IsPciConfigPort(port)) return false;
  // The filter has the last word on its two ports, even where write_ lists them as well.
  if (smbus_ && smbus_->Covers(port)) return smbus_->Admit(port, value, held);
  return write_.test(port) || InRange(port, value);
}

bool PortAllowList::ChecksValues(std::uint32_t port) const {
  return (superIo_ && superIo_->Covers(port)) || (smbus_ && smbus_->Covers(port)) ||
         std::any_of(ranges_.begin(), ranges_.end(), [port](const ValueRange& range) { return range.port == port; });
}

bool PortAllowList::InRange(std::uint32_t port, std::uint8_t value) const {
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const ValueRange& range) {
    return range.port == port && value >= range.first && value <= range.last;
  });
}

bool PortAllowList::MayReadPciWord(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                   std::uint32_t reg) const {
  if (any_) return true;
  if (!pci_ || bus != 0 || device > kLastBus0Device || function > kLastFunction || reg > kLastPciRegister)
    return false;
  if (reg == kPciVendorId || reg == kPciDeviceId) return true;
  return std::any_of(pciRegisters_.begin(), pciRegisters_.end(), [&](const PciRegister& r) {
    return r.device == device && r.function == function && r.reg == reg;
  });
}

std::size_t PortAllowList::Size() const {
  std::bitset<kPorts> all = read_ | write_;
  // The address port has no read bit of its own from the PCI entry, so it is added here: PCI reads
  // alone count as five ports. Collecting into one set counts a port reached in several ways once.
  if (pci_) all.set(kPciConfigAddressPort);
  for (const ValueRange& range : ranges_) all.set(range.port);
  return any_ ? kPorts : all.count();
}

}  // namespace corvane
