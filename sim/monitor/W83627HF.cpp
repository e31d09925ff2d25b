/*
 * Emulates a banked monitor register file with two PWM outputs. RegisterId joins the 8-bit index
 * with the selected bank into one 16-bit id, and the other methods work on ids. Measured answers
 * for ids that come from the pins or are fixed identity bytes; all other ids live in common_ or
 * banks_, reached through Stored. A write is refused exactly where Measured has an answer, so a
 * register added there becomes read-only as well.
 */
#include "sim/monitor/W83627HF.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::sim {
namespace {

using namespace w83627hf;

struct VoltageRow {
  std::uint16_t reg;
  Rail rail;
  VoltageInput input;
};

// The board's dividers in front of the voltage inputs.
constexpr std::array<VoltageRow, 9> kVoltageInputs = {{
    {0x20, Rail::kVcore, {0, 0, false}},
    {0x21, Rail::kVin1, {0, 0, false}},
    {0x22, Rail::kVin2, {0, 0, false}},
    {0x23, Rail::kPlus5V, {68, 100, false}},
    {0x24, Rail::kPlus12V, {28, 10, false}},
    {0x25, Rail::kMinus12V, {232, 56, true}},
    {0x26, Rail::kMinus5V, {120, 56, true}},
    {kRegStandby5V, Rail::kStandby5V, {17, 33, false}},
    {kRegVbat, Rail::kVbat, {0, 0, false}},
}};

// Power-on values: monitoring started, fan divisors 2, bank 0 with the vendor's
// high byte selected, both PWM outputs at full duty.
constexpr auto kPowerOn = std::to_array<std::pair<std::uint16_t, std::uint8_t>>({
    {0x40, 0x01},
    {kRegFanDivisor12, 0x50},
    {kRegFanDivisor3, 0x44},
    {kRegBankSelect, kVendorHighByte},
    {RegPwm(1), 0xFF},
    {RegPwm(2), 0xFF},
});

// A temperature as 9 bits of half degrees, two's complement.
std::uint16_t HalfDegrees(double celsius) {
  // 25.5 degrees becomes 51 and -0.5 becomes 0x1FF. NaN gives -256, the lowest code, because it
  // cannot be converted to int.
  const double half = std::isnan(celsius) ? -256.0 : std::clamp(std::round(celsius * 2.0), -256.0, 255.0);
  return static_cast<std::uint16_t>(static_cast<int>(half) & 0x1FF);
}

}  // namespace

// The key is two bytes long; the zeros only pad the array. This chip leaves configuration mode by
// the 0xAA key and not through register 0x02.
W83627HF::W83627HF() : SuperIoChip({{0x87, 0x87, 0, 0}, 2, 0xAA, false, 0x52, 0x17, 0x0B}) { Reset(); }

void W83627HF::PowerOnRegisters() {
  common_.fill(0);
  for (auto& bank : banks_) bank.fill(0);
  // Writes by full id, so the bank selected partway through the list does not redirect later
  // entries.
  for (const auto& [id, value] : kPowerOn) Stored(id) = value;
}

std::uint16_t W83627HF::RegisterId(std::uint8_t index) const {
  if (index < kFirstBankedReg || index > kLastBankedReg) return index;
  // The bank number is read straight from common_, so finding it does not itself depend on a bank.
  return Banked(common_[kRegBankSelect] & kBankMask, index);
}

// One lookup serves both the const and the writable Stored. Outside the banked range the bank bits
// of the id are ignored, so such a register is the same in every bank.
template <class Self>
auto& W83627HF::StoredIn(Self& self, std::uint16_t id) {
  const auto index = static_cast<std::uint8_t>(id & 0x7F);
  if (index < kFirstBankedReg || index > kLastBankedReg) return self.common_[index];
  return self.banks_[(id >> 8) & kBankMask][index - kFirstBankedReg];
}

std::uint8_t& W83627HF::Stored(std::uint16_t id) { return StoredIn(*this, id); }
std::uint8_t W83627HF::Stored(std::uint16_t id) const { return StoredIn(*this, id); }

std::optional<std::uint8_t> W83627HF::Measured(std::uint16_t id) const {
  for (const VoltageRow& row : kVoltageInputs)
    if (row.reg == id)
      return VoltageCode(PinVolts(row.input, Pins().RailVolts(row.rail), kNegativeReferenceVolts));
  for (int channel = 1; channel <= 3; ++channel)
    if (id == RegFanCount(channel)) return FanCount(Pins().FanRpm(channel), Divisor(channel));
  if (id == kRegTemperature1) return TemperatureByte(Pins().TemperatureC(1));
  for (int channel = 2; channel <= 3; ++channel) {
    // The 9-bit value is split over two registers: 25.5 degrees is 51, so the high one reads 25
    // and the low one 0x80, the half degree in bit 7.
    if (id == RegTemperatureHigh(channel)) return static_cast<std::uint8_t>(HalfDegrees(Pins().TemperatureC(channel)) >> 1);
    if (id == RegTemperatureLow(channel))
      return static_cast<std::uint8_t>((HalfDegrees(Pins().TemperatureC(channel)) & 1) << 7);
  }
  // The vendor ID is two bytes behind one register; a bit in the bank select register chooses
  // which one is read.
  if (id == kRegVendorId) return (common_[kRegBankSelect] & kVendorHighByte) ? kVendorIdHigh : kVendorIdLow;
  if (id == kRegChipId) return kChipId;
  return std::nullopt;
}

std::uint8_t W83627HF::ReadRegister(std::uint8_t index) {
  const std::uint16_t id = RegisterId(index);
  if (const auto value = Measured(id)) return *value;
  return Stored(id);
}

void W83627HF::WriteRegister(std::uint8_t index, std::uint8_t value) {
  const std::uint16_t id = RegisterId(index);
  if (Measured(id)) return;  // read-only
  Stored(id) = value;
  // These are the only registers OutputDrive reads; divisors change just the fan counts.
  if (id == RegPwm(1) || id == RegPwm(2)) UpdateDrives();
}

std::optional<FanDrive> W83627HF::OutputDrive(int channel) const {
  if (channel > 2) return std::nullopt;  // two PWM outputs only
  FanDrive drive;
  drive.duty = Stored(RegPwm(channel)) / 255.0;
  return drive;
}

unsigned W83627HF::Divisor(int channel) const {
  // The low two bits of the exponent are in bits 4-5 for fan 1 and 6-7 for fan 2, and in bits 6-7
  // of the other register for fan 3. The power-on 0x50 gives 1 for both fans, so divisor 2.
  const unsigned low = channel == 3 ? Stored(kRegFanDivisor3) >> 6u : Stored(kRegFanDivisor12) >> (2u + 2u * channel);
  // The third exponent bit is in bits 5 to 7 for fans 1 to 3. Setting it turns exponent 1 into 5,
  // so divisor 2 becomes 32; the largest is 128.
  const unsigned high = (Stored(kRegFanDivisorBit2) >> (4 + channel)) & 1u;
  return 1u << ((low & 3u) + 4u * high);
}

}  // namespace corvane::sim
