/*
 * Serves port and low-memory accesses from in-memory state: PCI configuration spaces, a byte array
 * for low memory, and a table that maps each I/O port to an attached device model. The public port
 * calls funnel into In and Out, which take the lock, record the access and split it into byte
 * accesses for the Locked helpers. Those try the configuration ports first, then the port table.
 * Setup calls fill the same state under the same non-recursive mutex, so a method holding it must
 * not call another that locks.
 */
#include "sim/Board.h"

#include <algorithm>

namespace corvane::sim {
namespace {

constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000u;
// A bounded record: a long simulation must not grow without end.
constexpr std::size_t kMaxTrace = 1u << 20;

// Bits 16-23 give the bus, 11-15 the device and 8-10 the function; the narrowing cast drops the
// enable bit. For example, 0x8000FB58 decodes to bus 0, device 31, function 3, with register 0x58
// left for the caller to extract.
PciLocation Decode(std::uint32_t address) {
  return {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>((address >> 11) & 0x1F),
          static_cast<std::uint8_t>((address >> 8) & 7)};
}

}  // namespace

Board::Board(std::string model)
    : model_(std::move(model)), memory_(kLowMemoryEnd - kLowMemoryStart, 0xFF), decode_(0x10000, 0) {}

Board::~Board() = default;

// Creates a zeroed space on first use, so setting any register makes the function present on the
// bus. The caller must hold mutex_. Port accesses use pci_.find instead, since probing an empty
// slot must not create a device.
Board::ConfigSpace& Board::Space(PciLocation at) {
  auto [it, inserted] = pci_.try_emplace(at);
  if (inserted) it->second.fill(0);
  return it->second;
}

void Board::AddPciDevice(PciLocation at, std::uint16_t vendorId, std::uint16_t deviceId) {
  SetPciConfig16(at, 0x00, vendorId);
  SetPciConfig16(at, 0x02, deviceId);
}

void Board::SetPciConfig8(PciLocation at, std::uint8_t reg, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  Space(at)[reg] = value;
}

// Stores the low byte first, as PCI configuration space is little-endian. The lock is taken inside
// SetPciConfig8, once per byte, and must not already be held here.
void Board::SetPciConfig16(PciLocation at, std::uint8_t reg, std::uint16_t value) {
  SetPciConfig8(at, reg, static_cast<std::uint8_t>(value));
  SetPciConfig8(at, static_cast<std::uint8_t>(reg + 1), static_cast<std::uint8_t>(value >> 8));
}

void Board::SetPciConfig32(PciLocation at, std::uint8_t reg, std::uint32_t value) {
  SetPciConfig16(at, reg, static_cast<std::uint16_t>(value));
  SetPciConfig16(at, static_cast<std::uint8_t>(reg + 2), static_cast<std::uint16_t>(value >> 16));
}

void Board::WriteMemory(std::uint32_t address, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The 64-bit sum keeps an address near 4 GiB from wrapping round to low addresses.
    const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
    if (at >= kLowMemoryStart && at < kLowMemoryEnd)
      memory_[at - kLowMemoryStart] = static_cast<std::uint8_t>(bytes[i]);
  }
}

void Board::SetBiosId(std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  WriteMemory(kBiosIdAddress, bytes);
}

void Board::AttachPortDevice(std::shared_ptr<PortDevice> device, std::uint16_t first, std::uint16_t count) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
  // Taken after the push, so it is the index plus one and 0 stays free to mean an undecoded port.
  // Where ranges overlap, the device attached last answers. The 32-bit loop counter lets a range
  // reach port 0xFFFF and still end.
  const auto slot = static_cast<std::uint16_t>(devices_.size());
  for (std::uint32_t port = first; port < static_cast<std::uint32_t>(first) + count && port < 0x10000; ++port)
    decode_[port] = slot;
}

void Board::ResetDevices() {
  std::lock_guard lock(mutex_);
  for (auto& device : devices_) device->Reset();
  smbus_.Reset();
}

void Board::AttachMachine(std::shared_ptr<Machine> machine) {
  std::lock_guard lock(mutex_);
  machine_ = std::move(machine);
}

std::shared_ptr<Machine> Board::GetMachine() const {
  std::lock_guard lock(mutex_);
  return machine_;
}

void Board::AttachRegulators(std::shared_ptr<VoltageRegulators> regulators) {
  std::lock_guard lock(mutex_);
  regulators_ = std::move(regulators);
}

std::shared_ptr<VoltageRegulators> Board::GetRegulators() const {
  std::lock_guard lock(mutex_);
  return regulators_;
}

void Board::SetTracing(bool on) {
  std::lock_guard lock(mutex_);
  tracing_ = on;
}

std::vector<PortAccess> Board::Trace() const {
  std::lock_guard lock(mutex_);
  return trace_;
}

void Board::ClearTrace() {
  std::lock_guard lock(mutex_);
  trace_.clear();
}

std::uint64_t Board::AccessCount() const {
  std::lock_guard lock(mutex_);
  return accesses_;
}

void Board::Record(PortAccess::Direction direction, std::uint8_t width, std::uint16_t port, std::uint32_t value) {
  // Counts even when tracing is off or the trace is full.
  ++accesses_;
  if (tracing_ && trace_.size() < kMaxTrace) trace_.push_back({direction, width, port, value});
}

std::uint8_t Board::InByteLocked(std::uint16_t port) {
  if (port >= kConfigDataPort && port < kConfigDataPort + 4) {
    if (!(pciAddress_ & kConfigEnable)) return 0xFF;
    const auto found = pci_.find(Decode(pciAddress_));
    if (found == pci_.end()) return 0xFF;  // no device answers: the bus floats high
    // The address selects an aligned dword and the port offset the byte in it: with register 0x68
    // selected, port 0xCFE reads 0x6A.
    return found->second[(pciAddress_ & 0xFC) + (port - kConfigDataPort)];
  }
  if (port >= kConfigAddressPort && port < kConfigAddressPort + 4)
    return static_cast<std::uint8_t>(pciAddress_ >> (8 * (port - kConfigAddressPort)));
  if (const std::uint16_t slot = decode_[port]) return devices_[slot - 1u]->Read(port);
  return 0xFF;
}

void Board::OutByteLocked(std::uint16_t port, std::uint8_t value) {
  if (port >= kConfigDataPort && port < kConfigDataPort + 4) {
    if (!(pciAddress_ & kConfigEnable)) return;
    const auto found = pci_.find(Decode(pciAddress_));
    if (found != pci_.end()) found->second[(pciAddress_ & 0xFC) + (port - kConfigDataPort)] = value;
    return;
  }
  if (const std::uint16_t slot = decode_[port]) devices_[slot - 1u]->Write(port, value);
}

std::uint32_t Board::In(std::uint16_t port, std::uint8_t width) {
  std::lock_guard lock(mutex_);
  std::uint32_t value = 0;
  if (port == kConfigAddressPort && width == 4) {
    value = pciAddress_;
  } else {
    // Joins bytes with the lowest port least significant: 0x86 then 0x80 gives 0x8086.
    for (std::uint8_t i = 0; i < width; ++i)
      value |= static_cast<std::uint32_t>(InByteLocked(static_cast<std::uint16_t>(port + i))) << (8 * i);
  }
  Record(PortAccess::Direction::kIn, width, port, value);
  return value;
}

void Board::Out(std::uint16_t port, std::uint8_t width, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  // Recorded before dispatch so that address register writes, which return early, are logged too.
  Record(PortAccess::Direction::kOut, width, port, value);
  // Only a 32-bit write reaches the configuration address register.
  if (port == kConfigAddressPort && width == 4) {
    pciAddress_ = value;
    return;
  }
  for (std::uint8_t i = 0; i < width; ++i)
    OutByteLocked(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint8_t Board::InByte(std::uint16_t port) { return static_cast<std::uint8_t>(In(port, 1)); }
std::uint16_t Board::InWord(std::uint16_t port) { return static_cast<std::uint16_t>(In(port, 2)); }
std::uint32_t Board::InDword(std::uint16_t port) { return In(port, 4); }
void Board::OutByte(std::uint16_t port, std::uint8_t value) { Out(port, 1, value); }
void Board::OutWord(std::uint16_t port, std::uint16_t value) { Out(port, 2, value); }
void Board::OutDword(std::uint16_t port, std::uint32_t value) { Out(port, 4, value); }

bool Board::ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  // All or nothing: 16 bytes at 0xFFFF0 end exactly at the exclusive limit and succeed, while 17
  // return false and leave the buffer untouched.
  const std::uint64_t end = static_cast<std::uint64_t>(address) + out.size();
  if (address < kLowMemoryStart || end > kLowMemoryEnd) return false;
  std::copy_n(memory_.begin() + (address - kLowMemoryStart), out.size(), out.begin());
  return true;
}

}  // namespace corvane::sim
