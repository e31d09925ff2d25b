#pragma once
// Ports whose writes depend on what another register holds: the Super I/O
// configuration pair (the index decides what a data write changes) and an
// SMBus host's slave address (it decides which device a started transfer
// reaches). A filter follows the writes the helper lets through; a register
// the helper has not written since it started counts as unknown, so nothing
// the firmware, a kernel driver or an earlier run left there opens a door.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// What the filtered registers hold, as far as the writes let through tell.
struct FilteredRegisters {
  std::optional<std::uint8_t> configIndex;   // last byte written to the configuration index port
  std::optional<std::uint8_t> smbusAddress;  // last value written to the slave-address register
};

// Reads a port of the board now (a read without side effects), for a check
// that depends on whether a chip answers there.
using PortReader = std::function<std::uint8_t(std::uint16_t port)>;

// The Super I/O configuration pair: the index port takes only the entry and
// exit key bytes and the registers the program reads; the data port is read
// freely and written only to select the monitor's logical device or to set
// the exit bit, so no logical device can be moved, enabled or reset.
class SuperIoConfigFilter {
 public:
  // `monitorDevice`: the logical device of the chip's monitor; none when no
  // chip answered (then no logical device is selected).
  SuperIoConfigFilter(std::uint16_t indexPort, std::optional<std::uint8_t> monitorDevice);

  bool Covers(std::uint32_t port) const { return port == index_ || port == data_; }
  // Whether `value` may go to `port` (one of the pair) now; an allowed write
  // is followed in `held`. `readNow` (may be empty) tells whether a chip answers.
  bool Admit(std::uint32_t port, std::uint8_t value, FilteredRegisters& held, const PortReader& readNow) const;

 private:
  std::uint16_t index_, data_;
  std::optional<std::uint8_t> monitorDevice_;
};

// Where an SMBus host takes the device address and the start of a transfer.
struct SmbusHostLayout {
  std::uint16_t addressPort;
  std::uint16_t startPort;
  std::uint8_t startBits;       // a write with any of these set starts a transfer
  bool directionInStart;        // nVidia CK8: bit 0 of the protocol reads; the others: bit 0 of the address
  std::vector<std::uint8_t> devices;  // 8-bit write addresses of the devices the program talks to
};

// An SMBus host's slave-address register takes only the addresses of the
// devices the program talks to, and those of the memory modules' EEPROMs
// (0xA0-0xAF) only for reading. A transfer starts only once the helper has
// put such an address there itself.
class SmbusAddressFilter {
 public:
  explicit SmbusAddressFilter(SmbusHostLayout layout) : layout_(std::move(layout)) {}

  bool Covers(std::uint32_t port) const { return port == layout_.addressPort || port == layout_.startPort; }
  bool Admit(std::uint32_t port, std::uint8_t value, FilteredRegisters& held) const;

 private:
  bool AddressAllowed(std::uint8_t address) const;
  bool StartAllowed(std::uint8_t value, const FilteredRegisters& held) const;

  SmbusHostLayout layout_;
};

}  // namespace corvane
