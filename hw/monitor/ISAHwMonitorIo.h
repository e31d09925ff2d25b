#pragma once
// The hardware monitor inside a Super I/O chip: temperatures, fan speeds,
// supply voltages and fan PWM, reached through an index/data port pair.
//
// Units: temperatures in degrees Celsius and voltages in volts, both rounded to
// two decimals; fan speeds in RPM; duty values from 0 to MaxDuty. Every read
// operation returns true and fills its out value unless the chip's class says
// otherwise. No operation takes a lock of the channel: each indexed register
// access is one indivisible step of the channel itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hw/channel/BoardSettings.h"
#include "hw/channel/IOInterface.h"

namespace corvane {

namespace hwmon {

// The nine voltage inputs, in the order of the voltage operations.
enum VoltageInput : std::size_t {
  kVcore, kVin1, kVin2, kPlus5V, kPlus12V, kMinus12V, kMinus5V, kVbat, kStandby5V,
  kVoltageInputCount
};

// An input's resistor divider: top resistor Ra, bottom resistor Rb. Rb = 0
// means the input has no divider.
struct Divider {
  std::int32_t Ra = 0;
  std::int32_t Rb = 0;
};

// The monitor's index/data ports: settings keys of the board's section and
// their defaults.
constexpr std::string_view kIndexPortKey = "ISAIndexPort";
constexpr std::string_view kDataPortKey = "ISADataPort";
constexpr int kDefaultIndexPort = 0x295;
constexpr int kDefaultDataPort = 0x296;

// Tachometer counts to RPM: 1,350,000 counts per minute at divisor 1. Both
// divisions truncate. A count or divisor of 0 gives 0.
constexpr int FanCountToRpm(std::uint32_t count, std::uint32_t divisor) {
  if (count == 0 || divisor == 0) return 0;
  return static_cast<int>((1350000u / count) / divisor);
}

// A fan divisor from its 3-bit index: 1, 2, 4, ..., 128.
constexpr std::uint32_t FanDivisorFromIndex(std::uint32_t index) { return 1u << (index & 7u); }

// A positive input's reading in volts: raw × lsb, scaled up by the divider when it has one.
constexpr double RawToVolts(std::uint32_t raw, double voltLsb, Divider divider) {
  double volts = raw * voltLsb;
  if (divider.Rb != 0) volts = volts * (divider.Ra + divider.Rb) / divider.Rb;
  return volts;
}

// Rounds to two decimals the way a decimal display does: halves go away from
// zero, also where the binary value lies a hair below the half (4.845 -> 4.85).
double RoundToHundredths(double value);

}  // namespace hwmon

class ISAHwMonitorIo : public ISAIo {
 public:
  virtual ~ISAHwMonitorIo() = default;
  ISAHwMonitorIo(const ISAHwMonitorIo&) = delete;
  ISAHwMonitorIo& operator=(const ISAHwMonitorIo&) = delete;

  std::string ChipName;
  std::string ChipDescription;
  // Written to the ITE fan output control register when software fan control
  // is enabled; settings key "DutyCycle". Unused by other chips.
  std::int32_t DutyCycle = 0;
  // Volts per count of every voltage input.
  double VoltLsb = 0.016;
  // Divider of each voltage input, indexed by hwmon::VoltageInput.
  std::array<hwmon::Divider, hwmon::kVoltageInputCount> Dividers{};
  // Full-scale fan duty. A slider percentage p is p × MaxDuty / 100.
  std::int32_t MaxDuty = 0;
  // ITE fan control registers 0x13 to 0x17 as Detect found them.
  std::array<std::int32_t, 5> SavedFanRegs{};

  virtual bool Detect() = 0;
  virtual bool ReadTemperature1(double& celsius) = 0;
  virtual bool ReadFanRpm1(int& rpm) = 0;
  virtual bool ReadTemperature2(double& celsius) = 0;
  virtual bool ReadFanRpm2(int& rpm) = 0;
  virtual bool ReadTemperature3(double& celsius) = 0;
  virtual bool ReadFanRpm3(int& rpm) = 0;
  virtual bool ReadVcore(double& volts) = 0;
  virtual bool ReadVin1(double& volts) = 0;
  virtual bool ReadVin2(double& volts) = 0;
  virtual bool ReadPlus5V(double& volts) = 0;
  virtual bool ReadPlus12V(double& volts) = 0;
  virtual bool ReadMinus12V(double& volts) = 0;
  virtual bool ReadMinus5V(double& volts) = 0;
  virtual bool ReadVbat(double& volts) = 0;
  virtual bool ReadStandby5V(double& volts) = 0;
  // Puts the fan outputs under software control at full duty.
  virtual void EnableFanControl() = 0;
  // Hands the fan outputs back as the program found them (or at full duty).
  virtual void RestoreFanControl() = 0;
  virtual bool GetFanDuty1(int& duty) = 0;
  virtual bool GetFanDuty2(int& duty) = 0;
  virtual bool GetFanDuty3(int& duty) = 0;
  virtual bool SetFanDuty1(int duty) = 0;
  virtual bool SetFanDuty2(int duty) = 0;
  virtual bool SetFanDuty3(int duty) = 0;

  // The registers that GetFanDuty<channel> and ReadFanRpm<channel> (channel 1
  // to 3) read, so that a sample's readings can be read ahead in one request
  // (ReadAhead). None where a reading must write first (select a bank):
  // those registers are read as the readings go.
  virtual std::vector<std::uint32_t> FanDutyRegisters(int /*channel*/) const { return {}; }
  virtual std::vector<std::uint32_t> FanSpeedRegisters(int /*channel*/) const { return {}; }

  // Beyond the chip's operations: registers with the helper the writes that
  // hand the fans back to the firmware, which it performs should the program
  // end without its own restore (killed, crashed). False where the channel has
  // no such switch. Called once software fan control is enabled.
  virtual bool ArmFanRestore();
  // Clears them, once the program's own restore is done.
  virtual bool DisarmFanRestore() const;

 protected:
  // Monitor register writes (register, value), in order, that give the fans
  // back as RestoreFanControl does; none by default.
  virtual std::vector<std::pair<std::uint32_t, std::uint32_t>> FanRestoreRegisters() { return {}; }

  // Reaches the monitor at the board's "ISAIndexPort"/"ISADataPort" (0x295/0x296
  // when absent). Touches no hardware.
  explicit ISAHwMonitorIo(const BoardSettings& settings);

  // One monitor register; 0 when the read fails.
  std::uint32_t ReadRegister(std::uint32_t reg) const;
  // One monitor register; a failed write leaves the chip as it was.
  void WriteRegister(std::uint32_t reg, std::uint32_t value) const;
  // The input's reading with its divider, rounded.
  double PositiveVolts(hwmon::VoltageInput input, std::uint32_t raw) const;
};

}  // namespace corvane
