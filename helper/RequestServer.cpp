#include "helper/RequestServer.h"

#include <vector>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"

namespace corvane {

using namespace driver;

bool RequestServer::Serve(std::uint32_t code, std::span<std::uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  switch (code) {
    case kReadIndexed: return ReadIndexed(buffer);
    case kWriteIndexed: return WriteIndexed(buffer);
    case kCopyMemory: return CopyMemory(buffer);
    case kReadPciWord: return ReadPciWord(buffer);
    case kReadPort: return ReadPort(buffer);
    case kWritePort: return WritePort(buffer);
    default: return false;
  }
}

bool RequestServer::ReadIndexed(std::span<std::uint8_t> b) {
  if (b.size() != indexed::kLength) return false;
  ports_.OutByte(static_cast<std::uint16_t>(Get32(b, indexed::kIndexPort)),
                 static_cast<std::uint8_t>(Get32(b, indexed::kRegister)));
  Put32(b, indexed::kReadValue, ports_.InByte(static_cast<std::uint16_t>(Get32(b, indexed::kDataPort))));
  return true;
}

bool RequestServer::WriteIndexed(std::span<std::uint8_t> b) {
  if (b.size() != indexed::kLength) return false;
  ports_.OutByte(static_cast<std::uint16_t>(Get32(b, indexed::kIndexPort)),
                 static_cast<std::uint8_t>(Get32(b, indexed::kRegister)));
  ports_.OutByte(static_cast<std::uint16_t>(Get32(b, indexed::kDataPort)),
                 static_cast<std::uint8_t>(Get32(b, indexed::kWriteValue)));
  return true;
}

bool RequestServer::CopyMemory(std::span<std::uint8_t> b) {
  if (b.size() < memory::kHeaderLength) return false;
  const std::uint32_t address = Get32(b, memory::kAddress);
  const std::size_t count = Get16(b, memory::kCount);
  if (b.size() != memory::kHeaderLength + count) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(address) + count;
  if (address < kServedMemoryStart || end > kServedMemoryEnd) return false;
  std::vector<std::uint8_t> bytes(count);
  if (!ports_.ReadPhysical(address, bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), b.begin() + memory::kData);
  return true;
}

bool RequestServer::ReadPciWord(std::span<std::uint8_t> b) {
  if (b.size() != pci::kLength) return false;
  const auto reg = static_cast<std::uint8_t>(Get32(b, pci::kRegister));
  ports_.OutDword(kPciConfigAddressPort,
                  PciConfigAddress(static_cast<std::uint8_t>(Get32(b, pci::kBus)),
                                   static_cast<std::uint8_t>(Get32(b, pci::kDevice)),
                                   static_cast<std::uint8_t>(Get32(b, pci::kFunction)), reg));
  Put16(b, pci::kValue, ports_.InWord(static_cast<std::uint16_t>(kPciConfigDataPort + (reg & 3))));
  return true;
}

bool RequestServer::ReadPort(std::span<std::uint8_t> b) {
  if (b.size() != port::kLength) return false;
  Put32(b, port::kReadValue, ports_.InByte(static_cast<std::uint16_t>(Get32(b, port::kAddress))));
  return true;
}

bool RequestServer::WritePort(std::span<std::uint8_t> b) {
  if (b.size() != port::kLength) return false;
  ports_.OutByte(static_cast<std::uint16_t>(Get32(b, port::kAddress)),
                 static_cast<std::uint8_t>(Get32(b, port::kWriteValue)));
  return true;
}

}  // namespace corvane
