#pragma once
// The board's clock generator on the simulated SMBus (7-bit address 0x69): a
// register file with the chip's identification bytes, frequency-select straps,
// dividers and PLL counters, and the PLL whose output is the front-side bus.
// The processor runs at that FSB times its multiplier: every change of the
// PLL registers sets the machine's clock factor, so the time-stamp counter,
// the measured CPU clock and the processor's heat follow it. Timer registers
// are stored and read back and do nothing else.
//
// ICS chips speak block transfers only: the command is the first register and
// a block read returns as many registers as register 8 (the byte count) says.
// Cypress chips speak byte-data transfers at command 0x80 + register and block
// transfers from the register in the command, returning their whole register
// file. A transfer a chip does not speak is not acknowledged.
//
// Touched by the host controller model with the board's lock held.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/physics/Machine.h"
#include "sim/smbus/SmbusDevice.h"

namespace corvane::sim {

// The 7-bit SMBus address of the clock generators.
constexpr std::uint8_t kClockChipAddress = 0x69;

// Where the PLL counters sit and how they make the FSB.
enum class PllLayout : std::uint8_t {
  kIcsP4,     // (N + 8) × 14.31818 / (d × (M + 2)); M r11 6-0, N r11 bit 7 + r12, d by r15 3-0
  kIcs94228,  // the same with d = 2; M r9 6-0, N r10 × 2 + r9 bit 7
  kW312,      // (N + 3) × 48.00741 / (M + 3); N r13, M r14 6-0
  kCy28405,   // N × reference / M; N r12 × 2 + r13 bit 7, M r13 6-0
  kCy28341,   // N × 96.016 / M; N r7 6-0, M r9 6-1
};

struct ClockChipSpec {
  PllLayout pll = PllLayout::kIcsP4;
  // Power-on register values; the others are 0.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> registers;
  // CY28405: the reference the frequency-select straps give its PLL.
  double referenceMhz = 0.0;
};

class ClockChip final : public SmbusDevice {
 public:
  static constexpr std::size_t kRegisters = 32;
  // The registers a Cypress block read returns.
  static constexpr std::uint8_t kCypressBlockCount = 20;

  explicit ClockChip(ClockChipSpec spec);

  // The processor's clock follows the PLL: the machine's clock factor becomes
  // the FSB over `cpuFsbMhz`, the bus the processor was sold for.
  void ConnectMachine(std::shared_ptr<Machine> machine, double cpuFsbMhz);
  // The FSB the PLL makes now, MHz.
  double FsbMhz() const { return fsbMhz_; }
  // Back door: a register's value.
  std::uint8_t Register(std::size_t reg) const { return regs_.at(reg); }

  bool WriteByteData(std::uint8_t command, std::uint8_t value) override;
  std::optional<std::uint8_t> ReadByteData(std::uint8_t command) override;
  bool WriteBlockData(std::uint8_t command, std::span<const std::uint8_t> bytes) override;
  std::optional<std::vector<std::uint8_t>> ReadBlockData(std::uint8_t command) override;
  void Reset() override;

 private:
  bool IsIcs() const { return spec_.pll == PllLayout::kIcsP4 || spec_.pll == PllLayout::kIcs94228; }
  // Recomputes the FSB after a register write and drives the processor with it.
  void PllChanged();
  std::optional<double> PllMhz() const;

  ClockChipSpec spec_;
  std::array<std::uint8_t, kRegisters> regs_{};
  double fsbMhz_ = 0.0;
  std::shared_ptr<Machine> machine_;
  double cpuFsbMhz_ = 0.0;
};

}  // namespace corvane::sim
