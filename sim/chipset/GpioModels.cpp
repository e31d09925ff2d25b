/*
 * Port writes land in a byte register file and then become regulator steps. Write passes the
 * offset to the chip's Store, which may keep some bits back, and then calls DrivePins, which works
 * both steps out again from the stored registers. Reset clears the file and ends with the same
 * DrivePins call.
 */
#include "sim/chipset/GpioModels.h"

#include <algorithm>

namespace corvane::sim {
namespace {

namespace sis {
constexpr std::uint8_t kFirst = 0x64;
constexpr std::uint8_t kCount = 6;
constexpr std::uint8_t kRegMemoryLow = 0x64;  // bit 7: memory step bit 0
constexpr std::uint8_t kRegPins = 0x65;       // bits 1-2: core step; bit 6: memory step bit 1; bit 5 enables bit 6
constexpr std::uint8_t kRegKey = 0x69;
constexpr std::uint8_t kUnlockKey = 0xB1;
constexpr std::uint8_t kCorePins = 0x06;
}  // namespace sis

namespace ich5 {
constexpr std::uint8_t kCount = 0x40;
constexpr std::uint8_t kRegLevel16to23 = 0x0E;
constexpr std::uint8_t kRegLevel32to39 = 0x38;
}  // namespace ich5

}  // namespace

GpioBlock::GpioBlock(std::uint16_t base, std::uint8_t first, std::uint8_t count,
                     std::shared_ptr<VoltageRegulators> regulators)
    : base_(base), first_(first), registers_(count, 0), regulators_(std::move(regulators)) {}

// The port must lie in the block's decoded range, as At indexes the registers unchecked.
std::uint8_t GpioBlock::Read(std::uint16_t port) { return At(static_cast<std::uint8_t>(port - base_)); }

void GpioBlock::Write(std::uint16_t port, std::uint8_t value) {
  Store(static_cast<std::uint8_t>(port - base_), value);
  DrivePins();
}

void GpioBlock::Reset() {
  std::fill(registers_.begin(), registers_.end(), std::uint8_t{0});
  DrivePins();
}

SiS962Gpio::SiS962Gpio(std::uint16_t base, std::shared_ptr<VoltageRegulators> regulators)
    : GpioBlock(base, sis::kFirst, sis::kCount, std::move(regulators)) {}

void SiS962Gpio::Store(std::uint8_t offset, std::uint8_t value) {
  if (offset != sis::kRegPins) {
    At(offset) = value;
    return;
  }
  std::uint8_t& pins = At(sis::kRegPins);
  // Without the key only bits 1-2 are masked out: over pins 0x00, a write of 0x26 stores 0x20, and
  // with the key it stores 0x26.
  const std::uint8_t writable = At(sis::kRegKey) == sis::kUnlockKey ? 0xFF : static_cast<std::uint8_t>(~sis::kCorePins);
  pins = static_cast<std::uint8_t>((pins & ~writable) | (value & writable));
  // The key goes even when it did not match, so each core change needs its own key write.
  At(sis::kRegKey) = 0;
}

void SiS962Gpio::DrivePins() {
  const std::uint8_t pins = At(sis::kRegPins);
  Regulators().SetVcoreStep(Bit(pins, 1) + 2 * Bit(pins, 2));
  // 0x80 in 0x64 with 0x60 in 0x65 gives step 3; with 0x40 there, bit 5 is clear and the step is
  // 1.
  Regulators().SetVdimmStep(Bit(At(sis::kRegMemoryLow), 7) + 2 * (Bit(pins, 6) & Bit(pins, 5)));
}

ICH5Gpio::ICH5Gpio(std::uint16_t base, std::shared_ptr<VoltageRegulators> regulators)
    : GpioBlock(base, 0, ich5::kCount, std::move(regulators)) {}

void ICH5Gpio::DrivePins() {
  const std::uint8_t level = At(ich5::kRegLevel16to23);
  // The two core pins sit in different registers, so going from step 1 to 2 by byte writes passes
  // through 0 or 3.
  Regulators().SetVcoreStep(Bit(level, 5) + 2 * Bit(At(ich5::kRegLevel32to39), 0));
  Regulators().SetVdimmStep(Bit(level, 3) + 2 * Bit(level, 4));
}

}  // namespace corvane::sim
