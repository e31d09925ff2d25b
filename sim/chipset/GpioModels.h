#pragma once
// South-bridge GPIO blocks whose output pins select the voltage regulators'
// steps. Each model is a byte register file in I/O space at the GPIO base the
// board's PCI configuration announces; writes that change the regulator pins
// reach the regulators at once.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/Board.h"
#include "sim/chipset/VoltageRegulators.h"

namespace corvane::sim {

class GpioBlock : public PortDevice {
 public:
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  // Power-on: every register 0, both regulators at step 0.
  void Reset() override;

  std::uint16_t FirstPort() const { return static_cast<std::uint16_t>(base_ + first_); }
  std::uint16_t PortCount() const { return static_cast<std::uint16_t>(registers_.size()); }

 protected:
  // Decodes offsets [first, first + count) from `base`.
  GpioBlock(std::uint16_t base, std::uint8_t first, std::uint8_t count, std::shared_ptr<VoltageRegulators> regulators);
  std::uint8_t& At(std::uint8_t offset) { return registers_[static_cast<std::size_t>(offset - first_)]; }
  static int Bit(std::uint8_t value, int bit) { return (value >> bit) & 1; }
  VoltageRegulators& Regulators() { return *regulators_; }

  // A write at `offset`; stores it unless the chip holds bits back.
  virtual void Store(std::uint8_t offset, std::uint8_t value) { At(offset) = value; }
  // Hands the pins' steps to the regulators.
  virtual void DrivePins() = 0;

 private:
  std::uint16_t base_;
  std::uint8_t first_;
  std::vector<std::uint8_t> registers_;
  std::shared_ptr<VoltageRegulators> regulators_;
};

// SiS 962: GPIO registers 0x64..0x69 of its ACPI I/O block. The core voltage
// pins are bits 1-2 of 0x65, and they take a write only right after the key
// 0xB1 was written to 0x69 (each write of 0x65 uses the key up). The memory
// pins are bit 7 of 0x64 and bit 6 of 0x65, whose output bit 5 of 0x65
// enables: without it the pin floats low.
class SiS962Gpio final : public GpioBlock {
 public:
  SiS962Gpio(std::uint16_t base, std::shared_ptr<VoltageRegulators> regulators);

 private:
  void Store(std::uint8_t offset, std::uint8_t value) override;
  void DrivePins() override;
};

// Intel ICH5: the GPIO register block (64 bytes). GPIO 19 and 20 (bits 3-4 of
// the level byte at 0x0E) select the memory step, GPIO 21 (bit 5 of 0x0E) and
// GPIO 32 (bit 0 of 0x38) the core step.
class ICH5Gpio final : public GpioBlock {
 public:
  ICH5Gpio(std::uint16_t base, std::shared_ptr<VoltageRegulators> regulators);

 private:
  void DrivePins() override;
};

}  // namespace corvane::sim
