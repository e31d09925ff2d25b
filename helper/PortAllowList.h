#pragma once
// Which I/O ports a client of the helper may reach, and how: the ports the
// program touches on this board and nothing else. A group member can then do
// with the helper only what the program itself does.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

class PortAllowList {
 public:
  // Every port, read and written (development on a simulated board only).
  static PortAllowList AnyPort();

  void AllowReadWrite(std::uint16_t port);
  void AllowRead(std::uint16_t port);
  // Writes of the bytes first..last only; reads are allowed too.
  void AllowWrites(std::uint16_t port, std::uint8_t first, std::uint8_t last);
  // PCI configuration mechanism #1, read side only: whole-address writes to
  // 0xCF8 with the enable bit, reads of 0xCFC-0xCFF.
  void AllowPciConfigReads();
  // Takes a port off the list again (a kernel driver owns it).
  void Remove(std::uint16_t port);

  // Ports above 0xFFFF do not exist and are never allowed.
  bool MayRead(std::uint32_t port) const;
  bool MayWrite(std::uint32_t port, std::uint8_t value) const;
  // A 32-bit write of `address` to the PCI address port.
  bool MaySelectPciAddress(std::uint32_t address) const;

  // Number of ports the list lets through in any way.
  std::size_t Size() const;

 private:
  struct ValueRange {
    std::uint16_t port;
    std::uint8_t first, last;
  };
  static constexpr std::size_t kPorts = 0x10000;

  bool any_ = false;
  bool pci_ = false;
  std::bitset<kPorts> read_;
  std::bitset<kPorts> write_;
  std::vector<ValueRange> ranges_;  // ports whose writes are limited to some bytes
};

}  // namespace corvane
