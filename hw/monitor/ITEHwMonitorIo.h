#pragma once
// The hardware monitors of the ITE Super I/O chips IT8712F and IT8705F. The two
// differ only in data (second chip ID byte, the meaning of temperature raw 127,
// which fan outputs software control switches on), so one class does the work
// and each chip is a row of it.

#include <array>
#include <cstdint>
#include <string_view>

#include "hw/channel/BoardSettings.h"
#include "hw/monitor/IndexedHwMonitorIo.h"

namespace corvane {

namespace it87 {

// Super I/O configuration ports, fixed for these chips.
constexpr std::uint32_t kConfigIndexPort = 0x2E;
constexpr std::uint32_t kConfigDataPort = 0x2F;
// Written to the configuration index port, in this order, to enter configuration mode.
constexpr std::array<std::uint32_t, 4> kConfigKey{0x87, 0x01, 0x55, 0x55};
// Configuration registers.
constexpr std::uint32_t kConfigChipId1 = 0x20;
constexpr std::uint32_t kConfigChipId2 = 0x21;
constexpr std::uint32_t kConfigControl = 0x02;
constexpr std::uint32_t kConfigControlExit = 0x02;  // set: the chip leaves configuration mode
// First chip ID byte of the family.
constexpr std::uint32_t kChipIdFamily = 0x87;

// Hardware-monitor registers, through the index/data pair.
constexpr std::uint32_t kRegConfig = 0x00;
constexpr std::uint32_t kConfigRefreshBattery = 0x40;  // set: sample the battery input again
// Fan divisors: bits 0-2 fan 1, bits 3-5 fan 2 (powers of two), bit 6 fan 3 (2 or 8).
constexpr std::uint32_t kRegFanDivisor = 0x0B;
// Fan main control: tachometer enables and PWM mode of the fan outputs.
constexpr std::uint32_t kRegFanMainControl = 0x13;
// Fan output control: receives DutyCycle.
constexpr std::uint32_t kRegFanOutputControl = 0x14;
// Fans and sensors are numbered from 1.
constexpr std::uint32_t RegFanCount(int fan) { return 0x0C + static_cast<std::uint32_t>(fan); }
constexpr std::uint32_t RegFanPwm(int fan) { return 0x14 + static_cast<std::uint32_t>(fan); }
constexpr std::uint32_t RegTemperature(int sensor) { return 0x28 + static_cast<std::uint32_t>(sensor); }
// Fan PWM control: bit 7 set = the chip's automatic mode, bits 0-6 = software duty.
constexpr int kFanCount = 3;  // fans and fan outputs 1 to 3
constexpr std::uint32_t kPwmAutomatic = 0x80;
constexpr std::uint32_t kPwmFullDuty = 0x7F;
// Fan count that means "no pulses" (stopped or absent fan).
constexpr std::uint32_t kFanCountStopped = 0xFF;
// Temperature bit 7: no valid reading.
constexpr std::uint32_t kTempInvalid = 0x80;
constexpr std::uint32_t kTempRawNoSensor = 127;

// Register of each voltage input, indexed by hwmon::VoltageInput: VIN0 to VIN6,
// the battery, then VIN7 (standby 5 V).
constexpr std::array<std::uint32_t, hwmon::kVoltageInputCount> kRegVoltage{
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28, 0x27};
// Resistor dividers of the inputs on these boards, same order.
constexpr std::array<hwmon::Divider, hwmon::kVoltageInputCount> kDividers{{
    {0, 0}, {0, 0}, {0, 0}, {68, 100}, {30, 10}, {232, 56}, {121, 56}, {0, 0}, {68, 100}}};
// Reference voltage that offsets the negative inputs.
constexpr double kNegativeReferenceVolts = 4.096;

// The divisor of fan 1, 2 or 3 from register 0x0B.
constexpr std::uint32_t FanDivisor(int fan, std::uint32_t divisorReg) {
  if (fan == 3) return (divisorReg & 0x40) ? 8 : 2;
  return hwmon::FanDivisorFromIndex(divisorReg >> (fan == 1 ? 0 : 3));
}

// A negative input in volts: the divided reading less the reference's share.
// Needs both resistors.
constexpr double NegativeRawToVolts(std::uint32_t raw, double voltLsb, hwmon::Divider divider) {
  return raw * voltLsb * (divider.Ra + divider.Rb) / divider.Rb -
         divider.Ra * kNegativeReferenceVolts / divider.Rb;
}

// What sets one ITE chip apart.
struct ChipVariant {
  std::string_view name;
  std::uint32_t chipId2;        // second chip ID byte
  bool raw127IsNoSensor;        // temperature raw 127 reads as 0
  std::uint32_t fanEnableBits;  // ORed into 0x13: PWM mode and tachometers of the driven fans
};
constexpr ChipVariant kIT8712F{"IT8712F", 0x12, true, 0x33};   // fans 1 and 2
constexpr ChipVariant kIT8705F{"IT8705F", 0x05, false, 0x77};  // fans 1 to 3

constexpr std::string_view kChipDescription = "ITE Environment Control Low Pin Count Input/Output";
constexpr std::string_view kDutyCycleKey = "DutyCycle";
constexpr int kDefaultDutyCycle = 0xF0;

}  // namespace it87

class ITEHwMonitorIo : public IndexedHwMonitorIo {
 public:
  bool Detect() override;
  bool ReadVcore(double& volts) override { return ReadPositive(hwmon::kVcore, volts); }
  bool ReadVin1(double& volts) override { return ReadPositive(hwmon::kVin1, volts); }
  bool ReadVin2(double& volts) override { return ReadPositive(hwmon::kVin2, volts); }
  bool ReadPlus5V(double& volts) override { return ReadPositive(hwmon::kPlus5V, volts); }
  bool ReadPlus12V(double& volts) override { return ReadPositive(hwmon::kPlus12V, volts); }
  bool ReadMinus12V(double& volts) override { return ReadNegative(hwmon::kMinus12V, volts); }
  bool ReadMinus5V(double& volts) override { return ReadNegative(hwmon::kMinus5V, volts); }
  bool ReadVbat(double& volts) override;
  bool ReadStandby5V(double& volts) override { return ReadPositive(hwmon::kStandby5V, volts); }
  void EnableFanControl() override;
  void RestoreFanControl() override;
  bool ReadTemperature(int sensor, double& celsius) const override;
  bool ReadFanRpm(int fan, int& rpm) const override;
  bool GetFanDuty(int fan, int& duty) const override;
  bool SetFanDuty(int fan, int duty) override;
  std::vector<std::uint32_t> FanDutyRegisters(int channel) const override;
  std::vector<std::uint32_t> FanSpeedRegisters(int channel) const override;

 protected:
  // The five fan registers as Detect found them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FanRestoreRegisters() override;

 protected:
  // Reads the ports and "DutyCycle" from the settings; touches no hardware.
  ITEHwMonitorIo(const BoardSettings& settings, const it87::ChipVariant& variant);

 private:
  bool IdentifyInConfigMode() const;
  void LeaveConfigMode() const;
  bool ReadPositive(hwmon::VoltageInput input, double& volts) const;
  bool ReadNegative(hwmon::VoltageInput input, double& volts) const;

  const it87::ChipVariant& variant_;
};

class IT8712FIo final : public ITEHwMonitorIo {
 public:
  explicit IT8712FIo(const BoardSettings& settings) : ITEHwMonitorIo(settings, it87::kIT8712F) {}
};

class IT8705FIo final : public ITEHwMonitorIo {
 public:
  explicit IT8705FIo(const BoardSettings& settings) : ITEHwMonitorIo(settings, it87::kIT8705F) {}
};

}  // namespace corvane
