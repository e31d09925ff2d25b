#pragma once
// A clock chip's registers behind a scripted SMBus host: block transfers move
// registers from the command on, byte transfers reach register command - 0x80.
// It records every transfer, and can behave as a SiS host (a block read without
// a count reads nothing), cut block reads short, or not answer byte reads.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "hw/smbus/I2CIo.h"

namespace corvane::testing {

class ScriptedClockChip final : public I2CIo {
 public:
  ScriptedClockChip() : I2CIo(0xD2) {}

  struct Transfer {
    enum class Kind { kReadBlock, kWriteBlock, kReadByte, kWriteByte } kind;
    unsigned command;
    std::vector<int> values;  // written values, or {count asked} for a block read
    bool operator==(const Transfer&) const = default;
  };

  std::array<int, 32> regs{};
  // A block read without a count returns this many registers (the chip's byte
  // count register where it has one).
  std::optional<unsigned> countRegister;
  unsigned chipRegisters = 32;
  bool sisHost = false;
  std::optional<unsigned> cutBlockReadsAt;
  bool answersBytes = true;
  std::vector<Transfer> transfers;

  std::vector<Transfer> Writes() const {
    std::vector<Transfer> writes;
    for (const Transfer& t : transfers)
      if (t.kind == Transfer::Kind::kWriteBlock || t.kind == Transfer::Kind::kWriteByte) writes.push_back(t);
    return writes;
  }

  void ClearStatus() override {}
  bool IsByteDone() override { return true; }
  bool IsBusy() override { return false; }
  bool IsReady() override { return true; }
  bool IsCompleted() override { return true; }

  unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) override {
    transfers.push_back({Transfer::Kind::kReadBlock, command, {static_cast<int>(count)}});
    unsigned n = count;
    if (n == 0) n = sisHost ? 0 : countRegister ? static_cast<unsigned>(regs[*countRegister]) : chipRegisters;
    if (cutBlockReadsAt) n = std::min(n, *cutBlockReadsAt);
    unsigned copied = 0;
    for (; copied < n && command + copied < buffer.size() && command + copied < regs.size(); ++copied)
      buffer[command + copied] = regs[command + copied];
    return copied;
  }
  unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) override {
    Transfer t{Transfer::Kind::kWriteBlock, command, {}};
    for (unsigned k = 0; k < count && command + k < regs.size(); ++k) {
      regs[command + k] = values[command + k] & 0xFF;
      t.values.push_back(values[command + k]);
    }
    transfers.push_back(t);
    return count;
  }
  bool ReadByte(unsigned& value, unsigned command) override {
    transfers.push_back({Transfer::Kind::kReadByte, command, {}});
    if (!answersBytes || command < 0x80 || command - 0x80 >= regs.size()) return false;
    value = static_cast<unsigned>(regs[command - 0x80]);
    return true;
  }
  void WriteByte(unsigned value, unsigned command) override {
    transfers.push_back({Transfer::Kind::kWriteByte, command, {static_cast<int>(value)}});
    if (command >= 0x80 && command - 0x80 < regs.size()) regs[command - 0x80] = static_cast<int>(value & 0xFF);
  }
};

}  // namespace corvane::testing
