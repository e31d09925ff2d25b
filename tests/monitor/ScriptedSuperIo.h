#pragma once
// A register file behind the Super I/O configuration ports 0x2E/0x2F and a
// monitor's index/data pair, scripted by the test and recording its traffic.
// With Winbond banks on, registers 0x50-0x5F come from the bank in bits 0-2 of
// register 0x4E and register 0x4F shows the vendor ID byte chosen by bit 7.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hw/channel/BoardSettings.h"
#include "sim/Board.h"

namespace corvane::testing {

class ScriptedSuperIo final : public sim::PortDevice {
 public:
  static constexpr std::uint16_t kConfigIndexPort = 0x2E;
  static constexpr std::uint16_t kConfigDataPort = 0x2F;

  struct PortTouch {
    bool write;
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortTouch&) const = default;
  };
  struct RegisterTouch {
    bool write;
    std::uint8_t bank;  // bank selected at the time (0 without Winbond banks)
    std::uint8_t reg;
    std::uint8_t value;
    bool operator==(const RegisterTouch&) const = default;
  };

  // Puts the device on `board` at 0x2E/0x2F and at the index/data pair.
  static std::shared_ptr<ScriptedSuperIo> AttachTo(sim::Board& board, std::uint16_t indexPort = 0x295) {
    auto chip = std::make_shared<ScriptedSuperIo>(indexPort);
    board.AttachPortDevice(chip, kConfigIndexPort, 2);
    board.AttachPortDevice(chip, indexPort, 2);
    return chip;
  }

  explicit ScriptedSuperIo(std::uint16_t indexPort) : indexPort_(indexPort) {}

  std::array<std::uint8_t, 256> config{};
  std::array<std::uint8_t, 256> regs{};
  bool winbondBanks = false;
  std::array<std::array<std::uint8_t, 16>, 8> banks{};
  std::uint8_t vendorHigh = 0, vendorLow = 0;

  std::vector<PortTouch> configTraffic;
  std::vector<RegisterTouch> registerTraffic;

  std::vector<RegisterTouch> Writes() const {
    std::vector<RegisterTouch> writes;
    for (const RegisterTouch& t : registerTraffic)
      if (t.write) writes.push_back(t);
    return writes;
  }
  // Registers read, in order, with the bank selected at the time.
  std::vector<std::pair<int, int>> ReadsWithBank() const {
    std::vector<std::pair<int, int>> reads;
    for (const RegisterTouch& t : registerTraffic)
      if (!t.write) reads.emplace_back(t.bank, t.reg);
    return reads;
  }

  std::uint8_t Read(std::uint16_t port) override {
    std::uint8_t value = 0xFF;
    if (port == kConfigDataPort) value = config[configIndex_];
    else if (port == kConfigIndexPort) value = configIndex_;
    else if (port == indexPort_) value = index_;
    else value = Cell(index_);
    if (port == kConfigIndexPort || port == kConfigDataPort) configTraffic.push_back({false, port, value});
    else if (port != indexPort_) registerTraffic.push_back({false, Bank(), index_, value});
    return value;
  }

  void Write(std::uint16_t port, std::uint8_t value) override {
    if (port == kConfigIndexPort || port == kConfigDataPort) configTraffic.push_back({true, port, value});
    if (port == kConfigIndexPort) configIndex_ = value;
    else if (port == kConfigDataPort) config[configIndex_] = value;
    else if (port == indexPort_) index_ = value;
    else {
      registerTraffic.push_back({true, Bank(), index_, value});
      Cell(index_) = value;
    }
  }

 private:
  std::uint8_t Bank() const { return winbondBanks ? regs[0x4E] & 7 : 0; }
  std::uint8_t& Cell(std::uint8_t reg) {
    if (winbondBanks && reg == 0x4F) return (regs[0x4E] & 0x80) ? vendorHigh : vendorLow;
    if (winbondBanks && reg >= 0x50 && reg <= 0x5F) return banks[Bank()][reg - 0x50];
    return regs[reg];
  }

  std::uint16_t indexPort_;
  std::uint8_t configIndex_ = 0;
  std::uint8_t index_ = 0;
};

// The board's settings section as a small map of integer keys.
class StubSettings final : public BoardSettings {
 public:
  StubSettings() = default;
  StubSettings(std::initializer_list<std::pair<const std::string, int>> values) : values_(values) {}
  int ReadInt(std::string_view key, int defaultValue) const override {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? defaultValue : found->second;
  }
  std::string ReadString(std::string_view key) const override {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? std::string() : std::to_string(found->second);
  }

 private:
  std::map<std::string, int> values_;
};

}  // namespace corvane::testing
