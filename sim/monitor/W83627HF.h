#pragma once
// Winbond W83627HF Super I/O chip with its hardware monitor: configuration key
// 0x87 0x87 on 0x2E (exit 0xAA), device ID 0x52, and the banked monitor
// registers at the board's index/data pair (vendor 0x5CA3, chip ID 0x21).

#include <array>
#include <cstdint>

#include "sim/monitor/SuperIoChip.h"

namespace corvane::sim {

namespace w83627hf {
// A banked register's id: bank in the high byte, register in the low byte.
constexpr std::uint16_t Banked(int bank, std::uint8_t reg) { return static_cast<std::uint16_t>(bank << 8 | reg); }

constexpr std::uint8_t kRegFirstVoltage = 0x20;  // 0x20..0x26, any bank
constexpr std::uint8_t kRegTemperature1 = 0x27;
constexpr std::uint8_t RegFanCount(int channel) { return static_cast<std::uint8_t>(0x27 + channel); }
constexpr std::uint8_t kRegFanDivisor12 = 0x47;  // bits 4-5 fan 1, bits 6-7 fan 2
constexpr std::uint8_t kRegFanDivisor3 = 0x4B;   // bits 6-7 fan 3
constexpr std::uint8_t kRegBankSelect = 0x4E;    // bits 0-2 bank of 0x50..0x5F
constexpr std::uint8_t kBankMask = 0x07;
constexpr std::uint8_t kVendorHighByte = 0x80;   // bit 7 of 0x4E: 0x4F shows the vendor's high byte
constexpr std::uint8_t kRegVendorId = 0x4F;
constexpr std::uint8_t kVendorIdHigh = 0x5C;
constexpr std::uint8_t kVendorIdLow = 0xA3;
constexpr std::uint8_t kFirstBankedReg = 0x50;
constexpr std::uint8_t kLastBankedReg = 0x5F;
constexpr std::uint16_t kRegChipId = Banked(0, 0x58);
constexpr std::uint8_t kChipId = 0x21;
constexpr std::uint16_t RegPwm(int channel) { return Banked(0, static_cast<std::uint8_t>(0x59 + channel)); }
constexpr std::uint16_t kRegFanDivisorBit2 = Banked(0, 0x5D);  // bit 5 fan 1, bit 6 fan 2, bit 7 fan 3
// Temperatures 2 and 3: 9 bits in half degrees, the upper 8 in 0x50, the lowest in bit 7 of 0x51.
constexpr std::uint16_t RegTemperatureHigh(int channel) { return Banked(channel - 1, 0x50); }
constexpr std::uint16_t RegTemperatureLow(int channel) { return Banked(channel - 1, 0x51); }
constexpr std::uint16_t kRegStandby5V = Banked(5, 0x50);
constexpr std::uint16_t kRegVbat = Banked(5, 0x51);
// A negative rail's divider is tied to this reference.
constexpr double kNegativeReferenceVolts = 3.6;
}  // namespace w83627hf

class W83627HF final : public SuperIoChip {
 public:
  W83627HF();

 private:
  std::uint8_t ReadRegister(std::uint8_t index) override;
  void WriteRegister(std::uint8_t index, std::uint8_t value) override;
  void PowerOnRegisters() override;
  std::optional<FanDrive> OutputDrive(int channel) const override;

  std::uint16_t RegisterId(std::uint8_t index) const;
  template <class Self>
  static auto& StoredIn(Self& self, std::uint16_t id);
  std::uint8_t& Stored(std::uint16_t id);
  std::uint8_t Stored(std::uint16_t id) const;
  // The value of a measured (read-only) register, or none for a stored one.
  std::optional<std::uint8_t> Measured(std::uint16_t id) const;
  unsigned Divisor(int channel) const;

  std::array<std::uint8_t, 0x80> common_{};
  std::array<std::array<std::uint8_t, 16>, 8> banks_{};  // 0x50..0x5F of each bank
};

}  // namespace corvane::sim
