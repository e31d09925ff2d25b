#include "hw/gpio/ChipsetGpioVoltIo.h"

#include <cmath>

#include "hw/channel/SettingsNumbers.h"

namespace corvane {
namespace gpio {
namespace {

constexpr std::uint8_t kRegVendorId = 0x00;
constexpr std::uint8_t kRegDeviceId = 0x02;
// The low bit of an I/O base register marks I/O space; it is not part of the address.
constexpr std::uint16_t kIoSpaceBit = 0x0001;

// SiS 962: GPIO registers in its ACPI block, base at 0:0.0 register 0x68.
constexpr std::uint8_t kSiSRegLow = 0x64;
constexpr std::uint8_t kSiSRegPins = 0x65;
constexpr std::uint8_t kSiSRegKey = 0x69;
constexpr std::int32_t kSiSRegs[] = {kSiSRegLow, kSiSRegPins};

// ICH5: GPIO level registers of GPIO 16-23 (0x0E) and 32-39 (0x38), base at 0:31.0 register 0x58.
constexpr std::uint8_t kIch5RegLevel16 = 0x0E;
constexpr std::uint8_t kIch5RegLevel32 = 0x38;
constexpr std::int32_t kIch5Regs[] = {kIch5RegLevel16, kIch5RegLevel32};

}  // namespace

const GpioChip kSiS962{
    .chipName = "SiS 962/3",
    .description = "SiS 962/3 GPIO Overvoltage Controller.",
    .pciDevice = 2, .vendorId = 0x1039, .deviceId = 0x0008,
    .baseDevice = 0, .baseRegister = 0x68,
    .gpioRegs = kSiSRegs,
    .vcore = {.low = {kSiSRegPins, 0x02}, .high = {kSiSRegPins, 0x04}},
    .vdimm = {.low = {kSiSRegLow, 0x80}, .high = {kSiSRegPins, 0x40}, .alsoSetWithHigh = 0x20},
    .beforeVcoreWrite = KeyWrite{kSiSRegKey, 0xB1},
    .settleMs = 2000,
};

const GpioChip kICH5{
    .chipName = "Intel ICH5",
    .description = "Intel ICH5 GPIO Overvoltage Controller.",
    .pciDevice = 31, .vendorId = 0x8086, .deviceId = 0x24D0,
    .baseDevice = 31, .baseRegister = 0x58,
    .gpioRegs = kIch5Regs,
    .vcore = {.low = {kIch5RegLevel16, 0x20}, .high = {kIch5RegLevel32, 0x01}},
    .vdimm = {.low = {kIch5RegLevel16, 0x08}, .high = {kIch5RegLevel16, 0x10}},
    .beforeVcoreWrite = std::nullopt,
    .settleMs = 3000,
};

}  // namespace gpio

namespace {

constexpr int kStepCount = 4;
constexpr std::size_t kVdimmValues = 4;  // StepValues[4 + step]

bool ValidStep(int step) { return step >= 0 && step < kStepCount; }

// Two decimals, halves away from zero.
double RoundTo2(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

std::array<double, 4> ParseStepList(std::string_view list) {
  std::array<double, 4> values{};
  for (double& value : values) {
    if (list.empty()) break;
    const std::size_t comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    value = ParseReal(entry).value_or(0.0);
  }
  return values;
}

ChipsetGpioVoltIo::ChipsetGpioVoltIo(const gpio::GpioChip& chip, const BoardSettings& settings,
                                     VcoreReader readVcore)
    : chip_(chip), readVcore_(std::move(readVcore)) {
  ChipName = chip.chipName;
  ChipDescription = chip.description;
  GpioRegs.assign(chip.gpioRegs.begin(), chip.gpioRegs.end());
  VcoreEnabled = settings.ReadInt("GPIOOverVcore", 0) != 0;
  VdimmEnabled = settings.ReadInt("GPIOOverVdimm", 0) != 0;
  if (VcoreEnabled) {
    const auto percents = ParseStepList(settings.ReadString("GPIOOverVcoreList"));
    std::copy(percents.begin(), percents.end(), StepValues.begin());
    // Pins of a chipset that is not there would be read at a meaningless base.
    if (IdentityMatches()) NominalVcore = NominalVcoreLocked();
  }
  if (VdimmEnabled) {
    const auto volts = ParseStepList(settings.ReadString("GPIOOverVdimmList"));
    std::copy(volts.begin(), volts.end(), StepValues.begin() + kVdimmValues);
  }
}

void ChipsetGpioVoltIo::SetVcoreStep(int step) {
  std::lock_guard lock(mutex_);
  WriteVcoreStepLocked(step);
}

void ChipsetGpioVoltIo::SetVdimm(double volts) {
  std::lock_guard lock(mutex_);
  WriteVdimmForVoltsLocked(volts);
}

bool ChipsetGpioVoltIo::Detect() {
  std::lock_guard lock(mutex_);
  if (!IdentityMatches()) return false;
  SavedVcoreStep = ReadStep(chip_.vcore);
  SavedVdimmStep = ReadStep(chip_.vdimm);
  return true;
}

double ChipsetGpioVoltIo::GetNominalVcore() {
  std::lock_guard lock(mutex_);
  return NominalVcoreLocked();
}

double ChipsetGpioVoltIo::MeasureVcore() {
  if (!VcoreEnabled) return 0.0;
  DelayMs(chip_.settleMs);
  double volts = 0.0;
  if (!readVcore_ || !readVcore_(volts)) return 0.0;
  return volts;
}

double ChipsetGpioVoltIo::GetVdimm() {
  std::lock_guard lock(mutex_);
  if (!VdimmEnabled) return 0.0;
  return StepValues[kVdimmValues + static_cast<std::size_t>(ReadStep(chip_.vdimm))];
}

void ChipsetGpioVoltIo::ApplyVcoreStep(int step) {
  std::lock_guard lock(mutex_);
  WriteVcoreStepLocked(step);
}

void ChipsetGpioVoltIo::ApplyVdimmStep(int step) {
  std::lock_guard lock(mutex_);
  if (!VdimmEnabled || !ValidStep(step)) return;
  WriteVdimmForVoltsLocked(StepValues[kVdimmValues + static_cast<std::size_t>(step)]);
}

void ChipsetGpioVoltIo::RestoreVcore() {
  std::lock_guard lock(mutex_);
  WriteVcoreStepLocked(SavedVcoreStep);
}

void ChipsetGpioVoltIo::RestoreVdimm() {
  std::lock_guard lock(mutex_);
  if (!VdimmEnabled || !ValidStep(SavedVdimmStep)) return;
  WriteVdimmForVoltsLocked(StepValues[kVdimmValues + static_cast<std::size_t>(SavedVdimmStep)]);
}

bool ChipsetGpioVoltIo::IdentityMatches() const {
  return ReadPciConfigWord(0, chip_.pciDevice, 0, gpio::kRegVendorId) == chip_.vendorId &&
         ReadPciConfigWord(0, chip_.pciDevice, 0, gpio::kRegDeviceId) == chip_.deviceId;
}

// Read afresh for every pin access.
std::uint32_t ChipsetGpioVoltIo::GpioBase() const {
  return ReadPciConfigWord(0, chip_.baseDevice, 0, chip_.baseRegister) & ~std::uint32_t{gpio::kIoSpaceBit};
}

// A failed read counts as 0.
std::uint32_t ChipsetGpioVoltIo::ReadGpio(std::uint8_t reg) const {
  std::uint32_t value = 0;
  ReadPortByte(GpioBase() + reg, value);
  return value & 0xFF;
}

void ChipsetGpioVoltIo::WriteGpio(std::uint8_t reg, std::uint32_t value) const {
  WritePortByte(GpioBase() + reg, value & 0xFF);
}

int ChipsetGpioVoltIo::ReadStep(const gpio::StepPins& pins) const {
  const int low = (ReadGpio(pins.low.reg) & pins.low.mask) != 0 ? 1 : 0;
  const int high = (ReadGpio(pins.high.reg) & pins.high.mask) != 0 ? 1 : 0;
  return low + 2 * high;
}

// All other bits are written back as read. When the two pins sit in two
// registers, the register whose pin falls is written first: the pins then
// pass only through steps at or below the old or the new one (from step 2 to
// step 1 through step 0, never through step 3).
void ChipsetGpioVoltIo::WriteStep(const gpio::StepPins& pins, int step) const {
  const bool setLow = (step & 1) != 0;
  const bool setHigh = (step & 2) != 0;
  const auto withLow = [&](std::uint32_t value) {
    return setLow ? value | pins.low.mask : value & ~std::uint32_t{pins.low.mask};
  };
  const auto withHigh = [&](std::uint32_t value) {
    return setHigh ? value | pins.high.mask | pins.alsoSetWithHigh : value & ~std::uint32_t{pins.high.mask};
  };
  if (pins.low.reg == pins.high.reg) {
    WriteGpio(pins.low.reg, withHigh(withLow(ReadGpio(pins.low.reg))));
    return;
  }
  const std::uint32_t low = ReadGpio(pins.low.reg);
  const std::uint32_t high = ReadGpio(pins.high.reg);
  const bool lowRises = setLow && (low & pins.low.mask) == 0;
  const bool highFalls = !setHigh && (high & pins.high.mask) != 0;
  if (lowRises && highFalls) {
    WriteGpio(pins.high.reg, withHigh(high));
    WriteGpio(pins.low.reg, withLow(low));
  } else {
    WriteGpio(pins.low.reg, withLow(low));
    WriteGpio(pins.high.reg, withHigh(high));
  }
}

// Steps outside 0-3 are refused before any pin is touched.
void ChipsetGpioVoltIo::WriteVcoreStepLocked(int step) {
  if (!VcoreEnabled || !ValidStep(step)) return;
  if (chip_.beforeVcoreWrite) WriteGpio(chip_.beforeVcoreWrite->reg, chip_.beforeVcoreWrite->value);
  WriteStep(chip_.vcore, step);
}

// The first step listed with exactly these volts; step 3 when none is.
void ChipsetGpioVoltIo::WriteVdimmForVoltsLocked(double volts) {
  if (!VdimmEnabled) return;
  int step = 0;
  while (step < kStepCount && StepValues[kVdimmValues + static_cast<std::size_t>(step)] != volts) ++step;
  WriteStep(chip_.vdimm, step < kStepCount ? step : kStepCount - 1);
}

double ChipsetGpioVoltIo::NominalVcoreLocked() {
  if (!VcoreEnabled) return 0.0;
  double volts = 0.0;
  if (!readVcore_ || !readVcore_(volts)) return 0.0;
  const double share = StepValues[static_cast<std::size_t>(ReadStep(chip_.vcore))] + 100.0;
  if (!(share > 0.0)) return 0.0;
  return RoundTo2(volts * 100.0 / share);
}

}  // namespace corvane
