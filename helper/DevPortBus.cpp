/*
 * Carries port, physical memory and PCI configuration access over file descriptors that Open
 * acquires and the destructor closes. Byte access goes to the port file, except that reads of the
 * PCI data ports are answered from sysfs. A PCI read takes two steps: OutDword remembers the
 * address, then an In call on a data port finds the selected function's file and reads it. That
 * remembered address is state shared by all callers, so the two steps must not be interleaved with
 * another caller's.
 */
#include "helper/DevPortBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hw/channel/IOInterface.h"

namespace corvane {
namespace {

constexpr std::uint32_t kPciEnableBit = 0x80000000u;
constexpr std::uint16_t kPciDataPortCount = 4;

int OpenFile(const std::string& path, int flags, std::string& error) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) error = "cannot open " + path + ": " + std::strerror(errno);
  return fd;
}

bool IsPciData(std::uint16_t port) {
  return port >= kPciConfigDataPort && port < kPciConfigDataPort + kPciDataPortCount;
}

}  // namespace

std::unique_ptr<DevPortBus> DevPortBus::Open(const DeviceFiles& files, std::string& error) {
  const int portFd = OpenFile(files.port, O_RDWR, error);
  if (portFd < 0) return nullptr;
  const int memFd = OpenFile(files.mem, O_RDONLY, error);
  // No object owns the port descriptor yet, so this path closes it by hand; from the constructor
  // on, the destructor does.
  if (memFd < 0) {
    ::close(portFd);
    return nullptr;
  }
  std::unique_ptr<DevPortBus> bus(new DevPortBus(portFd, memFd));
  bus->OpenPciConfigFiles(files.sysfs);
  return bus;
}

DevPortBus::~DevPortBus() {
  for (const auto& [location, fd] : pciConfig_) ::close(fd);
  ::close(portFd_);
  ::close(memFd_);
}

// Functions of PCI domain 0, the only one mechanism #1 reaches.
void DevPortBus::OpenPciConfigFiles(const std::string& sysfs) {
  const std::string folder = sysfs + "/bus/pci/devices";
  DIR* devices = ::opendir(folder.c_str());
  // Without the folder Open still succeeds; the map stays empty and PCI reads give all ones.
  if (devices == nullptr) return;
  while (const dirent* entry = ::readdir(devices)) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    // The extra %c catches trailing characters, so only a count of exactly 4 is a full match; "."
    // and ".." fail too. "0000:00:1f.3" gives device 31, function 3 and the key 0xFB.
    if (std::sscanf(entry->d_name, "%4x:%2x:%2x.%1u%c", &domain, &bus, &device, &function, &end) != 4 ||
        domain != 0 || device > 31 || function > 7)
      continue;
    std::string ignored;
    const int fd = OpenFile(folder + "/" + entry->d_name + "/config", O_RDONLY, ignored);
    if (fd >= 0) pciConfig_[bus << 8 | device << 3 | function] = fd;
  }
  ::closedir(devices);
}

std::uint32_t DevPortBus::ReadPciData(std::uint16_t port, std::size_t width) {
  // Width 2 gives (1 << 16) - 1 = 0xFFFF. Width 4 is separate because shifting a 32-bit value by
  // 32 is undefined.
  const std::uint32_t allOnes = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  if ((pciAddress_ & kPciEnableBit) == 0) return allOnes;
  // Bits 8 to 23 of the address have the same layout as the map's key. With 0x8000FA40 the key is
  // 0xFA (bus 0, device 31, function 2), and a read at port 0xCFE lands on offset 0x42.
  const auto found = pciConfig_.find((pciAddress_ >> 8) & 0xFFFF);
  if (found == pciConfig_.end()) return allOnes;
  const off_t offset = static_cast<off_t>((pciAddress_ & 0xFC) + (port - kPciConfigDataPort));
  std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (::pread(found->second, bytes, width, offset) != static_cast<ssize_t>(width)) return allOnes;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value;
}

std::uint8_t DevPortBus::InByte(std::uint16_t port) {
  if (IsPciData(port)) return static_cast<std::uint8_t>(ReadPciData(port, 1));
  std::uint8_t value = 0xFF;
  if (::pread(portFd_, &value, 1, port) != 1) return 0xFF;
  return value;
}

std::uint16_t DevPortBus::InWord(std::uint16_t port) {
  return IsPciData(port) ? static_cast<std::uint16_t>(ReadPciData(port, 2)) : 0xFFFF;
}

std::uint32_t DevPortBus::InDword(std::uint16_t port) { return port == kPciConfigDataPort ? ReadPciData(port, 4) : 0xFFFFFFFFu; }

void DevPortBus::OutByte(std::uint16_t port, std::uint8_t value) {
  [[maybe_unused]] const ssize_t written = ::pwrite(portFd_, &value, 1, port);
}

void DevPortBus::OutWord(std::uint16_t, std::uint16_t) {}

// The address is only kept in memory and no port is touched, so the kernel's own use of the
// address port is not disturbed.
void DevPortBus::OutDword(std::uint16_t port, std::uint32_t value) {
  if (port == kPciConfigAddressPort) pciAddress_ = value;
}

// Continues after short reads until `out` is full. End of file counts as failure, and on false
// `out` may already be partly overwritten.
bool DevPortBus::ReadPhysical(std::uint32_t address, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(memFd_, out.data() + done, out.size() - done, static_cast<off_t>(address + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace corvane
