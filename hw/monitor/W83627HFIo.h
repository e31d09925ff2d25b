#pragma once
// The hardware monitor of the Winbond W83627HF Super I/O chip.
//
// Some of its registers sit in banks selected through register 0x4E. A register
// id here carries its bank: ids made with InBank() make the one access helper
// select that bank first; plain ids are read in whatever bank is selected. The
// bank is left selected afterwards.

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "hw/channel/BoardSettings.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

namespace w83627hf {

// Register ids: bits 0-7 the register number, bit 11 set when a bank must be
// selected first, bits 8-10 that bank.
constexpr std::uint32_t kBanked = 0x800;
constexpr std::uint32_t InBank(std::uint32_t bank, std::uint32_t reg) { return kBanked | bank << 8 | reg; }
constexpr bool IsBanked(std::uint32_t id) { return (id & kBanked) != 0; }
constexpr std::uint32_t BankOf(std::uint32_t id) { return (id >> 8) & 7; }
constexpr std::uint32_t RegisterOf(std::uint32_t id) { return id & 0xFF; }

// Bank select: bits 0-2 the bank; bit 7 set shows the high vendor ID byte in 0x4F.
constexpr std::uint32_t kRegBankSelect = 0x4E;
constexpr std::uint32_t kBankSelectKeep = 0xF8;  // bits kept when the bank changes
constexpr std::uint32_t kBankSelectVendorHigh = 0x80;
constexpr std::uint32_t kRegVendorId = 0x4F;
constexpr std::uint32_t kRegChipId = 0x58;
constexpr std::uint32_t kVendorWinbond = 0x5CA3;
constexpr std::uint32_t kChipW83627HF = 0x21;

// Voltage inputs: plain registers 0x20 to 0x26, then battery and standby 5 V in
// bank 5; indexed by hwmon::VoltageInput.
constexpr std::array<std::uint32_t, hwmon::kVoltageInputCount> kRegVoltage{
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, InBank(5, 0x51), InBank(5, 0x50)};
constexpr std::array<hwmon::Divider, hwmon::kVoltageInputCount> kDividers{{
    {0, 0}, {0, 0}, {0, 0}, {68, 100}, {28, 10}, {232, 56}, {120, 56}, {0, 0}, {17, 33}}};
// Reference voltage the negative inputs are divided against.
constexpr double kNegativeReferenceVolts = 3.6;

constexpr std::uint32_t kRegTemperature1 = 0x27;
constexpr std::uint32_t kTempInvalid = 0x80;  // temperature 1 bit 7: no valid reading
// Temperature 2: whole degrees, and bit 7 of the next register the half degree.
constexpr std::uint32_t kRegTemperature2 = InBank(1, 0x50);
constexpr std::uint32_t kRegTemperature2Half = InBank(1, 0x51);

// Fan counts, and the registers holding each fan's divisor index: two low bits
// in 0x47 or 0x4B, the high bit in 0x5D.
constexpr std::uint32_t kFanCountStopped = 0xFF;
constexpr std::uint32_t kRegFanDivisor12 = InBank(0, 0x47);
constexpr std::uint32_t kRegFanDivisor3 = InBank(0, 0x4B);
constexpr std::uint32_t kRegFanDivisorHigh = InBank(0, 0x5D);
struct FanRegisters {
  std::uint32_t count;
  std::uint32_t divisorLow;     // register with the two low index bits
  std::uint32_t divisorShift;   // position of those bits
  std::uint32_t divisorHighBit; // bit in 0x5D: the index's bit 2
};
constexpr std::array<FanRegisters, 3> kFans{{
    {0x28, kRegFanDivisor12, 4, 5},
    {0x29, kRegFanDivisor12, 6, 6},
    {0x2A, kRegFanDivisor3, 6, 7},
}};

// PWM duty of fan outputs 1 and 2, full 0-255 range; output 3 has none.
constexpr std::array<std::uint32_t, 2> kRegFanPwm{InBank(0, 0x5A), InBank(0, 0x5B)};
constexpr std::int32_t kFullDuty = 0xFF;

// The fan's divisor from its low-bits register and 0x5D.
constexpr std::uint32_t FanDivisor(const FanRegisters& fan, std::uint32_t low, std::uint32_t high) {
  const std::uint32_t index = ((low >> fan.divisorShift) & 3) | ((high >> fan.divisorHighBit) & 1) << 2;
  return hwmon::FanDivisorFromIndex(index);
}

// Temperature 2 from its two registers: whole degrees, the half degree dropped;
// a reading with bit 8 of the 9-bit value set gives 0.
constexpr double Temperature2FromRaw(std::uint32_t whole, std::uint32_t half) {
  const std::uint32_t halfDegrees = (whole & 0xFF) * 2 + ((half >> 7) & 1);
  if (halfDegrees & 0x100) return 0.0;
  return static_cast<double>(halfDegrees / 2);
}

// A negative input in volts. Without both resistors it is the plain reading.
constexpr double NegativeRawToVolts(std::uint32_t raw, double voltLsb, hwmon::Divider divider) {
  const double volts = raw * voltLsb;
  if (divider.Ra == 0 || divider.Rb == 0) return volts;
  const double beta = static_cast<double>(divider.Ra) / (divider.Ra + divider.Rb);
  return (volts - kNegativeReferenceVolts * beta) / (1 - beta);
}

constexpr std::string_view kChipName = "W83627HF";
constexpr std::string_view kChipDescription = "Winbond Super I/O( including H/W Monitor )";

}  // namespace w83627hf

class W83627HFIo final : public ISAHwMonitorIo {
 public:
  // Reads the ports from the settings; touches no hardware.
  explicit W83627HFIo(const BoardSettings& settings);

  bool Detect() override;
  bool ReadTemperature1(double& celsius) override;
  bool ReadFanRpm1(int& rpm) override { return ReadFanRpm(0, rpm); }
  bool ReadTemperature2(double& celsius) override;
  bool ReadFanRpm2(int& rpm) override { return ReadFanRpm(1, rpm); }
  // The chip has no third temperature: false, nothing stored.
  bool ReadTemperature3(double&) override { return false; }
  bool ReadFanRpm3(int& rpm) override { return ReadFanRpm(2, rpm); }
  bool ReadVcore(double& volts) override { return ReadPositive(hwmon::kVcore, volts); }
  bool ReadVin1(double& volts) override { return ReadPositive(hwmon::kVin1, volts); }
  bool ReadVin2(double& volts) override { return ReadPositive(hwmon::kVin2, volts); }
  bool ReadPlus5V(double& volts) override { return ReadPositive(hwmon::kPlus5V, volts); }
  bool ReadPlus12V(double& volts) override { return ReadPositive(hwmon::kPlus12V, volts); }
  bool ReadMinus12V(double& volts) override { return ReadNegative(hwmon::kMinus12V, volts); }
  bool ReadMinus5V(double& volts) override { return ReadNegative(hwmon::kMinus5V, volts); }
  bool ReadVbat(double& volts) override { return ReadPositive(hwmon::kVbat, volts); }
  bool ReadStandby5V(double& volts) override { return ReadPositive(hwmon::kStandby5V, volts); }
  // The duty registers always drive the outputs: nothing to switch on.
  void EnableFanControl() override {}
  // Outputs 1 and 2 to full duty; nothing was saved.
  void RestoreFanControl() override;
  bool GetFanDuty1(int& duty) override { return GetFanDuty(0, duty); }
  bool GetFanDuty2(int& duty) override { return GetFanDuty(1, duty); }
  // Output 3 is not controllable: reads 0, ignores writes.
  bool GetFanDuty3(int& duty) override;
  bool SetFanDuty1(int duty) override { return SetFanDuty(0, duty); }
  bool SetFanDuty2(int duty) override { return SetFanDuty(1, duty); }
  bool SetFanDuty3(int) override { return true; }

 protected:
  // Bank 0 as the bank register holds it now, then both outputs to full duty.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FanRestoreRegisters() override;

 private:
  // One register by id, the bank (if any) selected first. The bank selection and
  // the access are one step for this object, so operations on different banks
  // from different threads cannot land in each other's bank.
  std::uint32_t Read(std::uint32_t id);
  void Write(std::uint32_t id, std::uint32_t value);
  // Keeps the bank register's bits 3-7. The caller holds bankLock_.
  void SelectBank(std::uint32_t bank) const;

  bool ReadFanRpm(std::size_t fan, int& rpm);
  bool ReadPositive(hwmon::VoltageInput input, double& volts);
  bool ReadNegative(hwmon::VoltageInput input, double& volts);
  bool GetFanDuty(std::size_t output, int& duty);
  bool SetFanDuty(std::size_t output, int duty);

  std::mutex bankLock_;
};

}  // namespace corvane
