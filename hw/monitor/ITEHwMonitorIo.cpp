#include "hw/monitor/ITEHwMonitorIo.h"

#include <mutex>
#include <string>

namespace corvane {
namespace {

// The configuration-mode sequence spans several port accesses on fixed ports.
// Only the ITE probes use those ports, so one lock keeps two probes apart.
std::mutex ConfigPortLock;

}  // namespace

using namespace it87;

ITEHwMonitorIo::ITEHwMonitorIo(const BoardSettings& settings, const ChipVariant& variant)
    : IndexedHwMonitorIo(settings), variant_(variant) {
  ChipName = std::string(variant.name);
  ChipDescription = std::string(kChipDescription);
  DutyCycle = settings.ReadInt(kDutyCycleKey, kDefaultDutyCycle);
  VoltLsb = 0.016;
  Dividers = kDividers;
  MaxDuty = static_cast<std::int32_t>(kPwmFullDuty);
}

bool ITEHwMonitorIo::Detect() {
  std::lock_guard config(ConfigPortLock);
  const bool present = IdentifyInConfigMode();
  if (present) {
    std::uint32_t reg = kRegFanMainControl;  // 0x13 to 0x17
    for (std::int32_t& saved : SavedFanRegs) saved = static_cast<std::int32_t>(ReadRegister(reg++));
  }
  LeaveConfigMode();  // also after a failed identification
  return present;
}

// Enters configuration mode and compares the two chip ID bytes; the second is
// read only when the first names the family.
bool ITEHwMonitorIo::IdentifyInConfigMode() const {
  for (std::uint32_t key : kConfigKey) WritePortByte(kConfigIndexPort, key);
  std::uint32_t id = 0;
  WritePortByte(kConfigIndexPort, kConfigChipId1);
  ReadPortByte(kConfigDataPort, id);
  if (id != kChipIdFamily) return false;
  id = 0;
  WritePortByte(kConfigIndexPort, kConfigChipId2);
  ReadPortByte(kConfigDataPort, id);
  return id == variant_.chipId2;
}

void ITEHwMonitorIo::LeaveConfigMode() const {
  std::uint32_t control = 0;
  WritePortByte(kConfigIndexPort, kConfigControl);
  ReadPortByte(kConfigDataPort, control);
  WritePortByte(kConfigDataPort, control | kConfigControlExit);
}

bool ITEHwMonitorIo::ReadTemperature(int sensor, double& celsius) const {
  std::uint32_t raw = ReadRegister(RegTemperature(sensor));
  if (variant_.raw127IsNoSensor && raw == kTempRawNoSensor) raw = 0;
  celsius = hwmon::RoundToHundredths((raw & kTempInvalid) ? -1.0 : static_cast<double>(raw));
  return true;
}

bool ITEHwMonitorIo::ReadFanRpm(int fan, int& rpm) const {
  const std::uint32_t count = ReadRegister(RegFanCount(fan));
  if (count == kFanCountStopped) {
    rpm = 0;
    return true;
  }
  const std::uint32_t divisor = FanDivisor(fan, ReadRegister(kRegFanDivisor));
  if (count == 0) return true;  // no reading: the caller keeps its value
  rpm = hwmon::FanCountToRpm(count, divisor);
  return true;
}

bool ITEHwMonitorIo::ReadPositive(hwmon::VoltageInput input, double& volts) const {
  volts = PositiveVolts(input, ReadRegister(kRegVoltage[input]));
  return true;
}

bool ITEHwMonitorIo::ReadVbat(double& volts) {
  WriteRegister(kRegConfig, ReadRegister(kRegConfig) | kConfigRefreshBattery);
  return ReadPositive(hwmon::kVbat, volts);
}

bool ITEHwMonitorIo::ReadNegative(hwmon::VoltageInput input, double& volts) const {
  const hwmon::Divider divider = Dividers[input];
  if (divider.Ra == 0 || divider.Rb == 0) return false;
  volts = hwmon::RoundToHundredths(NegativeRawToVolts(ReadRegister(kRegVoltage[input]), VoltLsb, divider));
  return true;
}

void ITEHwMonitorIo::EnableFanControl() {
  WriteRegister(kRegFanMainControl, ReadRegister(kRegFanMainControl) | variant_.fanEnableBits);
  WriteRegister(kRegFanOutputControl, static_cast<std::uint32_t>(DutyCycle));
  for (int fan = 1; fan <= 3; ++fan) WriteRegister(RegFanPwm(fan), kPwmFullDuty);
}

void ITEHwMonitorIo::RestoreFanControl() {
  std::uint32_t reg = kRegFanMainControl;  // 0x13 to 0x17
  for (std::int32_t saved : SavedFanRegs) WriteRegister(reg++, static_cast<std::uint32_t>(saved));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ITEHwMonitorIo::FanRestoreRegisters() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
  std::uint32_t reg = kRegFanMainControl;  // 0x13 to 0x17
  for (std::int32_t saved : SavedFanRegs) writes.emplace_back(reg++, static_cast<std::uint32_t>(saved) & 0xFF);
  return writes;
}

// A duty below 0x80 is the software duty; from 0x80 up the output runs in the
// chip's automatic mode, which reads as full duty and false.
bool ITEHwMonitorIo::GetFanDuty(int fan, int& duty) const {
  const std::uint32_t pwm = ReadRegister(RegFanPwm(fan));
  if (pwm & kPwmAutomatic) {
    duty = static_cast<int>(kPwmFullDuty);
    return false;
  }
  duty = static_cast<int>(pwm);
  return true;
}

std::vector<std::uint32_t> ITEHwMonitorIo::FanDutyRegisters(int channel) const {
  if (channel < 1 || channel > kFanCount) return {};
  return {RegFanPwm(channel)};
}

// The divisor is read only for a turning fan; reading it ahead changes nothing.
std::vector<std::uint32_t> ITEHwMonitorIo::FanSpeedRegisters(int channel) const {
  if (channel < 1 || channel > kFanCount) return {};
  return {RegFanCount(channel), kRegFanDivisor};
}

// Written as given: callers keep it within 0..MaxDuty (0x80 and up would hand
// the output to the chip's automatic mode).
bool ITEHwMonitorIo::SetFanDuty(int fan, int duty) {
  WriteRegister(RegFanPwm(fan), static_cast<std::uint32_t>(duty));
  return true;
}

}  // namespace corvane
