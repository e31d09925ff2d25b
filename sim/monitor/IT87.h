#pragma once
// ITE IT8712F and IT8705F Super I/O chips with their Environment Controller:
// configuration key 0x87 0x01 0x55 0x55 on 0x2E, chip ID 0x87 0x12 / 0x87 0x05,
// and the monitor registers at the board's index/data pair.

#include <array>
#include <cstdint>

#include "sim/monitor/SuperIoChip.h"

namespace corvane::sim {

namespace it87 {
constexpr std::uint8_t kRegConfig = 0x00;
constexpr std::uint8_t kConfigUpdateVbat = 0x40;  // self-clearing: measure the battery once
constexpr std::uint8_t kRegFanDivisor = 0x0B;     // bits 0-2 fan 1, 3-5 fan 2 (2^n); bit 6 fan 3 (2 or 8)
constexpr std::uint8_t kFan3Divisor8 = 0x40;
constexpr std::uint8_t RegFanCount(int channel) { return static_cast<std::uint8_t>(0x0C + channel); }
constexpr std::uint8_t kRegFanMainControl = 0x13;  // bits 0-2 outputs in PWM mode, bits 4-6 tachometers on
constexpr std::uint8_t kRegFanControl = 0x14;      // bits 0-2 outputs on (on/off mode), bit 7 active-high
constexpr std::uint8_t kFanControlActiveHigh = 0x80;
constexpr std::uint8_t RegPwm(int channel) { return static_cast<std::uint8_t>(0x14 + channel); }
constexpr std::uint8_t kPwmAutomatic = 0x80;     // the chip's curve drives the output
constexpr std::uint8_t kPwmDutyMask = 0x7F;      // software duty 0..127
constexpr std::uint8_t kPwmTemperatureMask = 0x03;  // automatic mode: temperature input 1..3 (0..2)
constexpr std::uint8_t kRegFirstVoltage = 0x20;  // VIN0..VIN7 at 0x20..0x27
constexpr std::uint8_t kRegVbat = 0x28;          // battery, as measured at the last update
constexpr std::uint8_t RegTemperature(int channel) { return static_cast<std::uint8_t>(0x28 + channel); }
constexpr std::uint8_t kRegVendorId = 0x58;
constexpr std::uint8_t kVendorIte = 0x90;
// Automatic curve of output 1..3: off limit, start limit, full limit (degrees), start duty.
constexpr std::uint8_t RegAutoOff(int channel) { return static_cast<std::uint8_t>(0x60 + 8 * (channel - 1)); }
constexpr std::uint8_t RegAutoStart(int channel) { return static_cast<std::uint8_t>(RegAutoOff(channel) + 1); }
constexpr std::uint8_t RegAutoFull(int channel) { return static_cast<std::uint8_t>(RegAutoOff(channel) + 2); }
constexpr std::uint8_t RegAutoStartDuty(int channel) { return static_cast<std::uint8_t>(RegAutoOff(channel) + 3); }
constexpr std::uint8_t kRegLastAuto = 0x77;
// A negative rail's divider is tied to this reference.
constexpr double kNegativeReferenceVolts = 4.096;
}  // namespace it87

class IT87Chip : public SuperIoChip {
 protected:
  explicit IT87Chip(std::uint8_t chipIdLow);

 private:
  std::uint8_t ReadRegister(std::uint8_t index) override;
  void WriteRegister(std::uint8_t index, std::uint8_t value) override;
  void PowerOnRegisters() override;
  std::optional<FanDrive> OutputDrive(int channel) const override;

  unsigned Divisor(int channel) const;
  std::uint8_t VoltageRegister(std::size_t input) const;
  static bool ReadOnly(std::uint8_t index);

  std::array<std::uint8_t, 0x80> regs_{};
  std::uint8_t vbat_ = 0;  // battery code latched at the last update
};

class IT8712F final : public IT87Chip {
 public:
  IT8712F();
};

class IT8705F final : public IT87Chip {
 public:
  IT8705F();
};

}  // namespace corvane::sim
