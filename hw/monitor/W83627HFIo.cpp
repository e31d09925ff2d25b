/*
 * Operates a Super I/O hardware monitor whose registers are partly banked. Temperatures, voltages,
 * fan speeds and duties go through Read and Write, which select the bank an id carries and access
 * the register under bankLock_. Detect and FanRestoreRegisters take that lock themselves and use
 * the raw register calls. Formulas in the header turn raw values into degrees and volts.
 */
#include "hw/monitor/W83627HFIo.h"

#include <string>

namespace corvane {

using namespace w83627hf;

W83627HFIo::W83627HFIo(const BoardSettings& settings) : ISAHwMonitorIo(settings) {
  ChipName = std::string(kChipName);
  ChipDescription = std::string(kChipDescription);
  VoltLsb = 0.016;
  Dividers = kDividers;
  MaxDuty = kFullDuty;
}

std::uint32_t W83627HFIo::Read(std::uint32_t id) {
  std::lock_guard bank(bankLock_);
  if (IsBanked(id)) SelectBank(BankOf(id));
  return ReadRegister(RegisterOf(id));
}

void W83627HFIo::Write(std::uint32_t id, std::uint32_t value) {
  std::lock_guard bank(bankLock_);
  if (IsBanked(id)) SelectBank(BankOf(id));
  WriteRegister(RegisterOf(id), value);
}

void W83627HFIo::SelectBank(std::uint32_t bank) const {
  // With 0x80 in the register, choosing bank 5 writes 0x85: the old bank bits are cleared before
  // the new ones go in.
  WriteRegister(kRegBankSelect, (ReadRegister(kRegBankSelect) & kBankSelectKeep) | bank);
}

// Vendor ID high byte (with 0x4E bit 7 set) and low byte (bank 0), and the chip
// ID. Only the monitor's own index/data pair is touched.
bool W83627HFIo::Detect() {
  // bankLock_ is not recursive, so the code below must not call Read or Write while holding it.
  std::lock_guard bank(bankLock_);
  WriteRegister(kRegBankSelect, kBankSelectVendorHigh);
  const std::uint32_t chip = ReadRegister(kRegChipId);
  const std::uint32_t high = ReadRegister(kRegVendorId);
  WriteRegister(kRegBankSelect, 0x00);
  const std::uint32_t low = ReadRegister(kRegVendorId);
  // The two halves 0x5C and 0xA3 combine to 0x5CA3.
  return high * 256 + low == kVendorWinbond && chip == kChipW83627HF;
}

bool W83627HFIo::ReadTemperature1(double& celsius) {
  const std::uint32_t raw = Read(kRegTemperature1);
  celsius = hwmon::RoundToHundredths((raw & kTempInvalid) ? -1.0 : static_cast<double>(raw));
  return true;
}

bool W83627HFIo::ReadTemperature2(double& celsius) {
  const std::uint32_t whole = Read(kRegTemperature2);
  const std::uint32_t half = Read(kRegTemperature2Half);
  celsius = hwmon::RoundToHundredths(Temperature2FromRaw(whole, half));
  return true;
}

bool W83627HFIo::ReadFanRpm(std::size_t fan, int& rpm) {
  const FanRegisters& regs = kFans[fan];
  const std::uint32_t count = Read(regs.count);
  if (count == kFanCountStopped) {
    rpm = 0;
    return true;
  }
  const std::uint32_t low = Read(regs.divisorLow);
  // For the third fan, 0x40 in 0x4B and 0x80 in 0x5D give low bits 1 and high bit 1, so index 5.
  const std::uint32_t divisor = FanDivisor(regs, low, Read(kRegFanDivisorHigh));
  if (count == 0) return true;  // no reading: the caller keeps its value
  rpm = hwmon::FanCountToRpm(count, divisor);
  return true;
}

bool W83627HFIo::ReadPositive(hwmon::VoltageInput input, double& volts) {
  volts = PositiveVolts(input, Read(kRegVoltage[input]));
  return true;
}

bool W83627HFIo::ReadNegative(hwmon::VoltageInput input, double& volts) {
  // With the 232/56 divider, raw 35 is 0.56 V; taking off the reference's 2.9 V and dividing by
  // 56/288 gives -12.03 V.
  volts = hwmon::RoundToHundredths(NegativeRawToVolts(Read(kRegVoltage[input]), VoltLsb, Dividers[input]));
  return true;
}

void W83627HFIo::RestoreFanControl() {
  SetFanDuty1(MaxDuty);
  SetFanDuty2(MaxDuty);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> W83627HFIo::FanRestoreRegisters() {
  std::lock_guard lock(bankLock_);
  const std::uint32_t bank0 = ReadRegister(kRegBankSelect) & kBankSelectKeep;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes{{kRegBankSelect, bank0}};
  // RegisterOf drops the bank from the id, so these writes rely on the bank 0 entry staying first
  // in the list.
  for (const std::uint32_t id : kRegFanPwm) writes.emplace_back(RegisterOf(id), static_cast<std::uint32_t>(MaxDuty));
  return writes;
}

bool W83627HFIo::GetFanDuty(std::size_t output, int& duty) {
  duty = static_cast<int>(Read(kRegFanPwm[output]));
  return true;
}

bool W83627HFIo::GetFanDuty3(int& duty) {
  duty = 0;
  return true;
}

bool W83627HFIo::SetFanDuty(std::size_t output, int duty) {
  Write(kRegFanPwm[output], static_cast<std::uint32_t>(duty));
  return true;
}

}  // namespace corvane
