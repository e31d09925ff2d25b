#pragma once
// The registers that steer the board rather than read it: the fan registers
// of the hardware monitor, the throttling and GPIO ports, the clock
// generator's watchdog ports, and the SMBus host when it starts a write
// transaction (which is how the clock generator is written). Whoever writes
// one of them needs the control lease; and the helper's own snapshot of the
// fan, throttling and GPIO registers, taken when a lease is granted, puts the
// board back when it ends.

#include <cstdint>
#include <optional>
#include <vector>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBus.h"

namespace corvane {

class PortAllowList;

class ControlledRegisters {
 public:
  // A bank select register to point at a bank before the fan registers are
  // read or written (a Winbond monitor's 0x4E); `keep` marks the bits a bank
  // change leaves as they are.
  struct BankSelect {
    std::uint8_t reg, keep, bank;
  };
  // The fan registers behind every monitor pair added; none known (no chip
  // identified): every register written behind a monitor pair counts.
  void SetFanRegisters(std::vector<std::uint8_t> registers, std::optional<BankSelect> bank);
  // A monitor's index/data pair.
  void AddMonitor(std::uint16_t index, std::uint16_t data);
  // A port whose every write steers the board; `restored`: part of the
  // snapshot (not a watchdog timer, which a write would start).
  void AddPort(std::uint16_t port, bool restored = true);
  // Where a write transaction is started on the SMBus host: a write to
  // `startPort` with a bit of `startBits` set starts one, and the transaction
  // writes when bit 0 of the slave-address register at `addressPort` is clear.
  // Without an address port the direction is bit 0 of the value written to
  // `startPort` itself (the nVidia hosts' protocol register).
  void SetSmbusStart(std::uint16_t startPort, std::uint8_t startBits, std::optional<std::uint16_t> addressPort);

  // Whether writing `value` to `port` steers the board. Reads `board` for the
  // SMBus host's slave address; a monitor's data port counts whatever its index.
  bool PortWrite(std::uint16_t port, std::uint8_t value, PortBus& board) const;
  // Whether an indexed write (register `reg` to `index`, `value` to `data`) does.
  bool IndexedWrite(std::uint16_t index, std::uint16_t data, std::uint8_t reg, std::uint8_t value,
                    PortBus& board) const;
  // Whether any write of a restore list does.
  bool AnyOf(std::span<const driver::RestoreWrite> writes, PortBus& board) const;

  // The writes that put the fan, throttling and GPIO registers back as they
  // are now (only writes `allowed` lets through).
  std::vector<driver::RestoreWrite> Snapshot(PortBus& board, const PortAllowList* allowed) const;

  bool Empty() const { return monitors_.empty() && ports_.empty() && !smbus_; }

 private:
  struct Monitor {
    std::uint16_t index, data;
  };
  struct SmbusStart {
    std::uint16_t startPort;
    std::uint8_t startBits;
    std::optional<std::uint16_t> addressPort;
  };
  const Monitor* MonitorAt(std::uint16_t index, std::uint16_t data) const;
  bool IsMonitorDataPort(std::uint16_t port) const;
  bool IsFanRegister(std::uint8_t reg) const;
  void SnapshotMonitor(const Monitor& monitor, PortBus& board, std::vector<driver::RestoreWrite>& writes) const;

  std::vector<Monitor> monitors_;
  std::vector<std::uint8_t> fanRegisters_;
  bool fanRegistersKnown_ = false;
  std::optional<BankSelect> bank_;
  std::vector<std::uint16_t> ports_;
  std::vector<std::uint16_t> restoredPorts_;
  std::optional<SmbusStart> smbus_;
};

}  // namespace corvane
