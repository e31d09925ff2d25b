#pragma once
// A bare board with one SMBus host controller model at a fixed base, the
// channel pointed at it, and the program clock replaced by a virtual one.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "sim/smbus/SmbusControllers.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane::testing {

// A slave with 256 byte registers. A block read from command c announces
// `announcedCount` (default 3) and sends the registers from c on; a block write
// is recorded.
class RegisterDevice final : public sim::SmbusDevice {
 public:
  RegisterDevice() {
    for (int i = 0; i < 256; ++i) registers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
  }
  bool WriteByteData(std::uint8_t command, std::uint8_t value) override {
    registers[command] = value;
    byteWrites.push_back({command, value});
    return true;
  }
  std::optional<std::uint8_t> ReadByteData(std::uint8_t command) override { return registers[command]; }
  bool WriteBlockData(std::uint8_t command, std::span<const std::uint8_t> bytes) override {
    blockWrites.push_back({command, {bytes.begin(), bytes.end()}});
    return true;
  }
  std::optional<std::vector<std::uint8_t>> ReadBlockData(std::uint8_t command) override {
    blockReads.push_back(command);
    std::vector<std::uint8_t> bytes{announcedCount};
    for (unsigned k = 0; k < announcedCount; ++k) bytes.push_back(registers[(command + k) & 0xFF]);
    return bytes;
  }

  struct ByteWrite {
    std::uint8_t command, value;
    bool operator==(const ByteWrite&) const = default;
  };
  struct BlockWrite {
    std::uint8_t command;
    std::vector<std::uint8_t> bytes;
  };
  std::array<std::uint8_t, 256> registers{};
  std::uint8_t announcedCount = 3;
  std::vector<ByteWrite> byteWrites;
  std::vector<BlockWrite> blockWrites;
  std::vector<std::uint8_t> blockReads;
};

class SmbusRig {
 public:
  static constexpr std::uint16_t kBase = 0x0500;
  static constexpr std::uint8_t kDeviceAddress8 = 0xD2;  // 7-bit 0x69

  explicit SmbusRig(sim::SmbusHostFamily family, std::uint8_t deviceAddress8 = kDeviceAddress8)
      : channel_(std::make_unique<sim::Board>("TST"), Line::kDirect) {
    SetCurrentClock(&clock_);
    controller = sim::AttachSmbusController(channel_.board(), family, kBase);
    channel_.board().Smbus().Attach(static_cast<std::uint8_t>(deviceAddress8 >> 1), device);
    SmbusBaseAddress = kBase;
  }
  ~SmbusRig() { SetCurrentClock(nullptr); }

  sim::Board& board() { return channel_.board(); }
  std::int64_t NowMs() const { return clock_.NowMs(); }

  std::shared_ptr<RegisterDevice> device = std::make_shared<RegisterDevice>();
  std::shared_ptr<sim::SmbusController> controller;

 private:
  VirtualClock clock_;
  SimulatedChannel channel_;
};

}  // namespace corvane::testing
