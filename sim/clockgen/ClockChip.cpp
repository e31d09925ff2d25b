/*
 * SMBus transfers read and write a register array, and the PLL counters in it are turned into the
 * front-side bus clock. Reset and both write paths end in PllChanged, which updates the stored FSB
 * and, once a machine is connected, its clock factor. The chip family decides which transfers are
 * answered; the others return false or nullopt.
 */
#include "sim/clockgen/ClockChip.h"

namespace corvane::sim {
namespace {

constexpr double kIcsReferenceMhz = 14.31818;
constexpr double kW312ReferenceMhz = 48.00741;
constexpr double kCy28341ReferenceMhz = 96.016;
// ICS CPU output dividers by the code in bits 3-0 of register 15.
constexpr std::array<int, 16> kIcsCpuDividers{2, 3, 5, 7, 4, 6, 10, 14, 8, 12, 20, 28, 16, 24, 40, 56};
constexpr std::uint8_t kIcsByteCount = 8;
constexpr std::uint8_t kCypressByteCommand = 0x80;

}  // namespace

ClockChip::ClockChip(ClockChipSpec spec) : spec_(std::move(spec)) { Reset(); }

void ClockChip::Reset() {
  regs_.fill(0);
  for (const auto& [reg, value] : spec_.registers)
    if (reg < kRegisters) regs_[reg] = value;
  PllChanged();
}

void ClockChip::ConnectMachine(std::shared_ptr<Machine> machine, double cpuFsbMhz) {
  machine_ = std::move(machine);
  cpuFsbMhz_ = cpuFsbMhz;
  // The constructor computed the FSB with no machine attached, so the factor is handed over here.
  PllChanged();
}

std::optional<double> ClockChip::PllMhz() const {
  const auto r = [this](std::size_t reg) { return static_cast<int>(regs_[reg]); };
  switch (spec_.pll) {
    case PllLayout::kIcsP4: {
      // N has nine bits: r11 = 0x8D and r12 = 0x9B give N = 411 and M = 13, and with divider 2 the
      // FSB is 419 × 14.31818 / 30, about 199.98 MHz.
      const int n = (r(11) & 0x80) << 1 | r(12);
      return (n + 8) * kIcsReferenceMhz / (kIcsCpuDividers[r(15) & 0x0F] * ((r(11) & 0x7F) + 2));
    }
    case PllLayout::kIcs94228: {
      const int n = r(10) * 2 + (r(9) >> 7);
      return (n + 8) * kIcsReferenceMhz / (2 * ((r(9) & 0x7F) + 2));
    }
    case PllLayout::kW312:
      return (r(13) + 3) * kW312ReferenceMhz / ((r(14) & 0x7F) + 3);
    case PllLayout::kCy28405: {
      const int m = r(13) & 0x7F;
      if (m == 0) return std::nullopt;  // the PLL holds its last output
      return (r(12) * 2 + (r(13) >> 7)) * spec_.referenceMhz / m;
    }
    case PllLayout::kCy28341: {
      const int m = (r(9) >> 1) & 0x3F;
      if (m == 0) return std::nullopt;
      return (r(7) & 0x7F) * kCy28341ReferenceMhz / m;
    }
  }
  return std::nullopt;
}

void ClockChip::PllChanged() {
  // With no value, as for a zero M, the previous FSB stays in force.
  if (const auto mhz = PllMhz()) fsbMhz_ = *mhz;
  if (machine_ && cpuFsbMhz_ > 0.0) machine_->SetClockFactor(fsbMhz_ / cpuFsbMhz_);
}

std::optional<std::uint8_t> ClockChip::ReadByteData(std::uint8_t command) {
  if (IsIcs() || !(command & kCypressByteCommand)) return std::nullopt;
  // Command 0x8C addresses register 12; registers past the array read as 0 and drop writes.
  const std::size_t reg = command & ~kCypressByteCommand;
  return reg < kRegisters ? regs_[reg] : std::uint8_t{0};
}

bool ClockChip::WriteByteData(std::uint8_t command, std::uint8_t value) {
  if (IsIcs() || !(command & kCypressByteCommand)) return false;
  const std::size_t reg = command & ~kCypressByteCommand;
  if (reg < kRegisters) regs_[reg] = value;
  // Counters spread over two registers take two byte writes, and the machine runs at the FSB in
  // between; a block write recomputes once, after its last byte.
  PllChanged();
  return true;
}

std::optional<std::vector<std::uint8_t>> ClockChip::ReadBlockData(std::uint8_t command) {
  if (command & kCypressByteCommand) return std::nullopt;
  const std::uint8_t count = IsIcs() ? regs_[kIcsByteCount] : kCypressBlockCount;
  // The braces make a vector of one element, so the reply starts with the count byte and the
  // registers follow it. Parentheses would make count zeros instead.
  std::vector<std::uint8_t> bytes{count};
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t reg = command + k;
    bytes.push_back(reg < kRegisters ? regs_[reg] : std::uint8_t{0});
  }
  return bytes;
}

bool ClockChip::WriteBlockData(std::uint8_t command, std::span<const std::uint8_t> bytes) {
  if (command & kCypressByteCommand) return false;
  // Bytes that would run past the last register are dropped, yet the transfer still succeeds.
  for (std::size_t k = 0; k < bytes.size() && command + k < kRegisters; ++k) regs_[command + k] = bytes[k];
  PllChanged();
  return true;
}

}  // namespace corvane::sim
