#include "hw/monitor/ISAHwMonitorIo.h"

#include <cmath>

namespace corvane {

namespace hwmon {

double RoundToHundredths(double value) {
  // The readings are short decimal fractions (counts × 0.016 × a resistor
  // ratio), far coarser than the nudge, so only values that a decimal display
  // shows as an exact half move.
  constexpr double kHalfTolerance = 1e-9;
  const double hundredths = value * 100.0;
  return std::round(hundredths + std::copysign(kHalfTolerance, hundredths)) / 100.0;
}

}  // namespace hwmon

ISAHwMonitorIo::ISAHwMonitorIo(const BoardSettings& settings) {
  IndexPort = settings.ReadInt(hwmon::kIndexPortKey, hwmon::kDefaultIndexPort);
  DataPort = settings.ReadInt(hwmon::kDataPortKey, hwmon::kDefaultDataPort);
}

std::uint32_t ISAHwMonitorIo::ReadRegister(std::uint32_t reg) const {
  std::uint32_t value = 0;  // stays 0 when the channel refuses the read
  ReadIndexedRegister(reg, value);
  return value;
}

void ISAHwMonitorIo::WriteRegister(std::uint32_t reg, std::uint32_t value) const {
  WriteIndexedRegister(reg, value);
}

bool ISAHwMonitorIo::ArmFanRestore() {
  std::vector<driver::RestoreWrite> writes;
  for (const auto& [reg, value] : FanRestoreRegisters())
    writes.push_back({driver::restore::kIndexedWrite, static_cast<std::uint32_t>(IndexPort),
                      static_cast<std::uint32_t>(DataPort), reg, value});
  return SetRestoreWrites(writes);
}

bool ISAHwMonitorIo::DisarmFanRestore() const { return SetRestoreWrites({}); }

double ISAHwMonitorIo::PositiveVolts(hwmon::VoltageInput input, std::uint32_t raw) const {
  return hwmon::RoundToHundredths(hwmon::RawToVolts(raw, VoltLsb, Dividers[input]));
}

}  // namespace corvane
