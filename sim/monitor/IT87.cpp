/*
 * Emulates the monitor registers of two ITE chips that differ here only in the low chip ID byte.
 * Fan counts, voltages and temperatures are computed from the pins on each read, except the
 * battery code, which is latched in vbat_; the remaining registers, apart from the constant vendor
 * ID, come back from regs_. A write that touches an output register also sends fresh drives to the
 * fans. SuperIoChip calls the register methods with its lock held, so they must not call its
 * public, locking methods.
 */
#include "sim/monitor/IT87.h"

#include <algorithm>

namespace corvane::sim {
namespace {

using namespace it87;

struct VoltageRow {
  Rail rail;
  VoltageInput input;
};

// The board's dividers in front of VIN0..VIN7 and VBAT, in register order 0x20..0x28.
constexpr std::array<VoltageRow, 9> kVoltageInputs = {{
    {Rail::kVcore, {0, 0, false}},
    {Rail::kVin1, {0, 0, false}},
    {Rail::kVin2, {0, 0, false}},
    {Rail::kPlus5V, {68, 100, false}},
    {Rail::kPlus12V, {30, 10, false}},
    {Rail::kMinus12V, {232, 56, true}},
    {Rail::kMinus5V, {121, 56, true}},
    {Rail::kStandby5V, {68, 100, false}},
    {Rail::kVbat, {0, 0, false}},
}};
// Row of the battery, register 0x28 minus 0x20. Rows follow register order, not Rail order (Rail
// has kVbat before kStandby5V), so an input number must not be cast to a Rail.
constexpr std::size_t kVbatInput = 8;

// Power-on values: monitoring on, fan divisors 2, tachometers on, outputs in
// on/off mode switched on with active-high polarity (fans at full speed until
// software takes over), and a moderate automatic curve on each output.
constexpr auto kPowerOn = std::to_array<RegisterWrite>({
    {kRegConfig, 0x19},
    {kRegFanDivisor, 0x09},
    {kRegFanMainControl, 0x70},
    {kRegFanControl, 0x87},
    {RegPwm(1), 0x7F},
    {RegPwm(2), 0x7F},
    {RegPwm(3), 0x7F},
    {0x50, 0xFF},  // all voltage inputs on
    {0x51, 0x2A},  // temperature 1 and 3 thermistors, 2 a diode
});

struct CurveDefaults {
  std::uint8_t startC, fullC, startDuty;
};
// Start duty 0x40 is 64/127, about half speed. The off limit has no entry and stays 0 from the
// fill in PowerOnRegisters.
constexpr CurveDefaults kCurvePowerOn = {40, 60, 0x40};

}  // namespace

IT87Chip::IT87Chip(std::uint8_t chipIdLow)
    : SuperIoChip({{0x87, 0x01, 0x55, 0x55}, 4, std::nullopt, true, 0x87, chipIdLow, 0x04}) {}

// Reset runs here because PowerOnRegisters is still pure virtual while SuperIoChip's constructor
// runs.
IT8712F::IT8712F() : IT87Chip(0x12) { Reset(); }
IT8705F::IT8705F() : IT87Chip(0x05) { Reset(); }

void IT87Chip::PowerOnRegisters() {
  regs_.fill(0);
  for (const RegisterWrite& write : kPowerOn) regs_[write.index] = write.value;
  for (int channel = 1; channel <= 3; ++channel) {
    regs_[RegAutoStart(channel)] = kCurvePowerOn.startC;
    regs_[RegAutoFull(channel)] = kCurvePowerOn.fullC;
    regs_[RegAutoStartDuty(channel)] = kCurvePowerOn.startDuty;
  }
  vbat_ = VoltageRegister(kVbatInput);
}

bool IT87Chip::ReadOnly(std::uint8_t index) {
  return (index >= RegFanCount(1) && index <= RegFanCount(3)) ||
         (index >= kRegFirstVoltage && index <= RegTemperature(3)) || index == kRegVendorId;
}

std::uint8_t IT87Chip::ReadRegister(std::uint8_t index) {
  if (index >= RegFanCount(1) && index <= RegFanCount(3)) {
    const int channel = index - RegFanCount(1) + 1;
    return FanCount(Pins().FanRpm(channel), Divisor(channel));
  }
  if (index >= kRegFirstVoltage && index < kRegVbat) return VoltageRegister(index - kRegFirstVoltage);
  if (index == kRegVbat) return vbat_;
  if (index >= RegTemperature(1) && index <= RegTemperature(3))
    return TemperatureByte(Pins().TemperatureC(index - RegTemperature(1) + 1));
  if (index == kRegVendorId) return kVendorIte;
  return regs_[index & 0x7F];
}

void IT87Chip::WriteRegister(std::uint8_t index, std::uint8_t value) {
  index &= 0x7F;
  if (ReadOnly(index)) return;
  // The update bit latches a new battery code and is stripped before storing, so it reads back
  // clear: writing 0x59 keeps 0x19.
  if (index == kRegConfig && (value & kConfigUpdateVbat)) {
    vbat_ = VoltageRegister(kVbatInput);
    value &= static_cast<std::uint8_t>(~kConfigUpdateVbat);
  }
  regs_[index] = value;
  // 0x13 to 0x17 and 0x60 to 0x77 hold every register OutputDrive reads. If it comes to use
  // another one, add it here, or a write to it will not reach the fan.
  if ((index >= kRegFanMainControl && index <= RegPwm(3)) || (index >= RegAutoOff(1) && index <= kRegLastAuto))
    UpdateDrives();
}

std::optional<FanDrive> IT87Chip::OutputDrive(int channel) const {
  FanDrive drive;
  drive.inverted = !(regs_[kRegFanControl] & kFanControlActiveHigh);
  const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
  if (!(regs_[kRegFanMainControl] & bit)) {  // on/off mode
    drive.duty = (regs_[kRegFanControl] & bit) ? 1.0 : 0.0;
    return drive;
  }
  const std::uint8_t pwm = regs_[RegPwm(channel)];
  if (!(pwm & kPwmAutomatic)) {
    drive.duty = (pwm & kPwmDutyMask) / 127.0;
    return drive;
  }
  drive.automatic = true;
  drive.curve.offC = static_cast<std::int8_t>(regs_[RegAutoOff(channel)]);
  drive.curve.startC = static_cast<std::int8_t>(regs_[RegAutoStart(channel)]);
  drive.curve.fullC = static_cast<std::int8_t>(regs_[RegAutoFull(channel)]);
  drive.curve.startDuty = (regs_[RegAutoStartDuty(channel)] & kPwmDutyMask) / 127.0;
  // Selectors 0 to 2 pick temperature inputs 1 to 3; selector 3 is held to input 3 so that the
  // channel stays valid.
  Pins().SourceCurve(std::min(pwm & kPwmTemperatureMask, 2) + 1, drive.curve);
  return drive;
}

unsigned IT87Chip::Divisor(int channel) const {
  const std::uint8_t bits = regs_[kRegFanDivisor];
  switch (channel) {
    case 1:
      return 1u << (bits & 0x07);
    case 2:
      return 1u << ((bits >> 3) & 0x07);
    default:
      return (bits & kFan3Divisor8) ? 8u : 2u;
  }
}

std::uint8_t IT87Chip::VoltageRegister(std::size_t input) const {
  const VoltageRow& row = kVoltageInputs[input];
  // Example for -12 V: (-12 * 56 + 4.096 * 232) / 288 is about 0.966 V at the pin, which gives
  // code 60.
  return VoltageCode(PinVolts(row.input, Pins().RailVolts(row.rail), kNegativeReferenceVolts));
}

}  // namespace corvane::sim
