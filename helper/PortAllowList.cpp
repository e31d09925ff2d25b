#include "helper/PortAllowList.h"

#include <algorithm>

#include "hw/channel/IOInterface.h"

namespace corvane {
namespace {

constexpr std::uint32_t kLastPort = 0xFFFF;
constexpr std::uint32_t kPciEnableBit = 0x80000000u;
constexpr std::uint16_t kPciDataPorts = 4;  // 0xCFC-0xCFF

}  // namespace

PortAllowList PortAllowList::AnyPort() {
  PortAllowList list;
  list.any_ = true;
  return list;
}

void PortAllowList::AllowReadWrite(std::uint16_t port) {
  read_.set(port);
  write_.set(port);
}

void PortAllowList::AllowRead(std::uint16_t port) { read_.set(port); }

void PortAllowList::AllowWrites(std::uint16_t port, std::uint8_t first, std::uint8_t last) {
  read_.set(port);
  ranges_.push_back({port, first, last});
}

void PortAllowList::AllowPciConfigReads() {
  pci_ = true;
  for (std::uint16_t offset = 0; offset < kPciDataPorts; ++offset)
    read_.set(static_cast<std::uint16_t>(kPciConfigDataPort + offset));
}

void PortAllowList::Remove(std::uint16_t port) {
  read_.reset(port);
  write_.reset(port);
  std::erase_if(ranges_, [port](const ValueRange& range) { return range.port == port; });
}

bool PortAllowList::MayRead(std::uint32_t port) const {
  if (port > kLastPort) return false;
  return any_ || read_.test(port);
}

bool PortAllowList::MayWrite(std::uint32_t port, std::uint8_t value) const {
  if (port > kLastPort) return false;
  if (any_ || write_.test(port)) return true;
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const ValueRange& range) {
    return range.port == port && value >= range.first && value <= range.last;
  });
}

bool PortAllowList::MaySelectPciAddress(std::uint32_t address) const {
  return any_ || (pci_ && (address & kPciEnableBit) != 0);
}

std::size_t PortAllowList::Size() const {
  std::bitset<kPorts> all = read_ | write_;
  if (pci_) all.set(kPciConfigAddressPort);
  for (const ValueRange& range : ranges_) all.set(range.port);
  return any_ ? kPorts : all.count();
}

}  // namespace corvane
