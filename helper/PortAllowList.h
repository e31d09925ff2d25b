#pragma once
// Which I/O ports a client of the helper may reach, and how: the ports the
// program touches on this board and nothing else. A group member can then do
// with the helper only what the program itself does.
//
// Over every list stands a fixed deny-list no board changes: the legacy ports
// 0x00-0xFF (DMA, interrupt and timer chips, keyboard controller, CMOS, fast
// reset 0x92, APM), the VGA ports and direct writes to the PCI configuration
// ports 0xCF8-0xCFF (among them the reset control 0xCF9). Only the Super I/O
// configuration pairs and the APM command port 0xB2 (its listed command bytes
// only) pass it.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "helper/PortFilters.h"

namespace corvane {

namespace sim {
class Board;
}

// A 16-bit PCI configuration register of a function on bus 0.
struct PciRegister {
  std::uint8_t device, function, reg;
};

class PortAllowList {
 public:
  void AllowReadWrite(std::uint16_t port);
  void AllowRead(std::uint16_t port);
  // Writes of the bytes first..last only; reads are allowed too.
  void AllowWrites(std::uint16_t port, std::uint8_t first, std::uint8_t last);
  // PCI configuration reads through the read request: the identity (vendor
  // and device words) of every function on bus 0, and `registers`. Direct
  // reads of the data ports 0xCFC-0xCFF read what the last such request selected.
  void AllowPciConfigReads(std::span<const PciRegister> registers);
  // The Super I/O configuration pair at `indexPort`/`indexPort + 1`, filtered
  // (see SuperIoConfigFilter).
  void AllowSuperIoConfiguration(std::uint16_t indexPort, std::optional<std::uint8_t> monitorDevice);
  // An SMBus host's address and start registers, filtered (its other
  // registers are listed as usual).
  void AllowSmbusTransfers(const SmbusHostLayout& layout);
  // Takes a port off the list again (a kernel driver owns it).
  void Remove(std::uint16_t port);

  // Ports above 0xFFFF do not exist and are never allowed.
  bool MayRead(std::uint32_t port) const;
  // Whether a write of `value` to `port` may go to the board now, given what
  // the filtered registers hold (`held`), which follows an allowed write.
  // `readNow` lets a filter see whether a chip answers (may be empty).
  bool MayWrite(std::uint32_t port, std::uint8_t value, FilteredRegisters& held,
                const PortReader& readNow = {}) const;
  // Whether a port's writes depend on their value (a filter or a byte range
  // decides), as opposed to the port being off the list.
  bool ChecksValues(std::uint32_t port) const;
  bool MayReadPciWord(std::uint32_t bus, std::uint32_t device, std::uint32_t function, std::uint32_t reg) const;

  // Number of ports the list lets through in any way.
  std::size_t Size() const;

 private:
  // Every port, read and written: a simulated board's only (helper/EveryPort.h).
  friend PortAllowList AnyPortOf(const sim::Board& board);

  struct ValueRange {
    std::uint16_t port;
    std::uint8_t first, last;
  };
  static constexpr std::size_t kPorts = 0x10000;

  bool InRange(std::uint32_t port, std::uint8_t value) const;

  bool any_ = false;
  bool pci_ = false;
  std::vector<PciRegister> pciRegisters_;
  std::bitset<kPorts> read_;
  std::bitset<kPorts> write_;
  std::vector<ValueRange> ranges_;  // ports whose writes are limited to some bytes
  std::optional<SuperIoConfigFilter> superIo_;
  std::optional<SmbusAddressFilter> smbus_;
};

}  // namespace corvane
