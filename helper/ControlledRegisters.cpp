/*
 * Decides whether a port write steers the board, and records what the steering registers hold so
 * that they can be written back. The setters fill the tables; PortWrite then judges a single byte,
 * IndexedWrite builds on it for index/data pairs, and AnyOf sends each entry of a list to one of
 * the two. Snapshot turns current register contents into writes whose order matters on replay.
 * Judging an SMBus start may read the board, and a snapshot of a banked chip also writes to it.
 */
#include "helper/ControlledRegisters.h"

#include <algorithm>

#include "helper/PortAllowList.h"

namespace corvane {
namespace {

constexpr std::uint8_t kReadDirection = 0x01;  // bit 0 of an SMBus slave address or nVidia protocol

template <typename T>
bool Holds(const std::vector<T>& list, T item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

driver::RestoreWrite IndexedWriteOf(std::uint16_t index, std::uint16_t data, std::uint8_t reg, std::uint8_t value) {
  return {driver::restore::kIndexedWrite, index, data, reg, value};
}

std::uint8_t ReadBehind(PortBus& board, std::uint16_t index, std::uint16_t data, std::uint8_t reg) {
  board.OutByte(index, reg);
  return board.InByte(data);
}

}  // namespace

void ControlledRegisters::SetFanRegisters(std::vector<std::uint8_t> registers, std::optional<BankSelect> bank) {
  fanRegisters_ = std::move(registers);
  fanRegistersKnown_ = true;
  bank_ = bank;
}

void ControlledRegisters::AddMonitor(std::uint16_t index, std::uint16_t data) {
  if (MonitorAt(index, data) == nullptr) monitors_.push_back({index, data});
}

void ControlledRegisters::AddPort(std::uint16_t port, bool restored) {
  if (!Holds(ports_, port)) ports_.push_back(port);
  if (restored && !Holds(restoredPorts_, port)) restoredPorts_.push_back(port);
}

void ControlledRegisters::SetSmbusStart(std::uint16_t startPort, std::uint8_t startBits,
                                        std::optional<std::uint16_t> addressPort) {
  smbus_ = SmbusStart{startPort, startBits, addressPort};
}

// The pointer goes into monitors_, so a later AddMonitor may invalidate it.
const ControlledRegisters::Monitor* ControlledRegisters::MonitorAt(std::uint16_t index, std::uint16_t data) const {
  const auto it = std::find_if(monitors_.begin(), monitors_.end(),
                               [&](const Monitor& m) { return m.index == index && m.data == data; });
  return it == monitors_.end() ? nullptr : &*it;
}

bool ControlledRegisters::IsMonitorDataPort(std::uint16_t port) const {
  return std::any_of(monitors_.begin(), monitors_.end(), [port](const Monitor& m) { return m.data == port; });
}

bool ControlledRegisters::IsFanRegister(std::uint8_t reg) const {
  // Until SetFanRegisters has been called, every monitor register counts as a fan register.
  return !fanRegistersKnown_ || Holds(fanRegisters_, reg);
}

bool ControlledRegisters::PortWrite(std::uint16_t port, std::uint8_t value, PortBus& board) const {
  // A bare write to a monitor's data port counts whatever register is selected, since the index is
  // not known here.
  if (Holds(ports_, port) || IsMonitorDataPort(port)) return true;
  if (!smbus_ || port != smbus_->startPort || (value & smbus_->startBits) == 0) return false;
  // With an address port, bit 0 of the address it holds gives the direction: 0x98 is a write and
  // steers, 0x99 is a read and does not. Without one, the start value itself carries that bit.
  const std::uint8_t direction = smbus_->addressPort ? board.InByte(*smbus_->addressPort) : value;
  return (direction & kReadDirection) == 0;
}

bool ControlledRegisters::IndexedWrite(std::uint16_t index, std::uint16_t data, std::uint8_t reg,
                                       std::uint8_t value, PortBus& board) const {
  // The register number is itself a byte sent to the index port, so that port is judged first.
  // Only a known index/data pair narrows the answer to fan registers; any other pair is judged by
  // its data port.
  if (PortWrite(index, reg, board)) return true;
  if (MonitorAt(index, data) != nullptr) return IsFanRegister(reg);
  return PortWrite(data, value, board);
}

bool ControlledRegisters::AnyOf(std::span<const driver::RestoreWrite> writes, PortBus& board) const {
  return std::any_of(writes.begin(), writes.end(), [&](const driver::RestoreWrite& w) {
    const auto port = static_cast<std::uint16_t>(w.port), value = static_cast<std::uint16_t>(w.value);
    if (w.kind == driver::restore::kIndexedWrite)
      return IndexedWrite(port, static_cast<std::uint16_t>(w.dataPort), static_cast<std::uint8_t>(w.reg),
                          static_cast<std::uint8_t>(value), board);
    return PortWrite(port, static_cast<std::uint8_t>(value), board);
  });
}

void ControlledRegisters::SnapshotMonitor(const Monitor& m, PortBus& board,
                                          std::vector<driver::RestoreWrite>& writes) const {
  std::optional<std::uint8_t> selected;
  if (bank_) {
    selected = ReadBehind(board, m.index, m.data, bank_->reg);
    // With keep 0xF8 and bank 0, a selector of 0x83 becomes 0x80: the bank bits change and the
    // rest stay.
    const auto fanBank = static_cast<std::uint8_t>((*selected & bank_->keep) | bank_->bank);
    board.OutByte(m.index, bank_->reg);
    board.OutByte(m.data, fanBank);
    // Recorded ahead of the fan registers, so that a replay selects their bank before writing
    // them.
    writes.push_back(IndexedWriteOf(m.index, m.data, bank_->reg, fanBank));
  }
  for (const std::uint8_t reg : fanRegisters_)
    writes.push_back(IndexedWriteOf(m.index, m.data, reg, ReadBehind(board, m.index, m.data, reg)));
  // The selector goes back both on the chip now and as the last write of the replay, so neither
  // leaves the fan bank selected.
  if (selected) {
    board.OutByte(m.index, bank_->reg);
    board.OutByte(m.data, *selected);
    writes.push_back(IndexedWriteOf(m.index, m.data, bank_->reg, *selected));
  }
}

std::vector<driver::RestoreWrite> ControlledRegisters::Snapshot(PortBus& board, const PortAllowList* allowed) const {
  std::vector<driver::RestoreWrite> writes;
  // The registers noted are plain ones (no filter follows what they hold).
  const auto mayWrite = [allowed](std::uint16_t port, std::uint8_t value) {
    FilteredRegisters unused;
    return allowed == nullptr || allowed->MayWrite(port, value, unused);
  };
  // Without a known register list there is nothing definite to read, so the monitors are left out
  // of the snapshot.
  if (fanRegistersKnown_)
    for (const Monitor& m : monitors_)
      if (mayWrite(m.index, 0) && mayWrite(m.data, 0)) SnapshotMonitor(m, board, writes);
  for (const std::uint16_t port : restoredPorts_) {
    const std::uint8_t value = board.InByte(port);
    // The check uses the value just read, so a port is left out when writing that value back would
    // not be allowed.
    if (mayWrite(port, value))
      writes.push_back({driver::restore::kPortWrite, port, 0, 0, value});
  }
  return writes;
}

}  // namespace corvane
