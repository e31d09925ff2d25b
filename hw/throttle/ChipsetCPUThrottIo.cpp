#include "hw/throttle/ChipsetCPUThrottIo.h"

#include <array>

namespace corvane {
namespace throttle {
namespace {

constexpr std::uint8_t kRegVendorId = 0x00;
constexpr std::uint8_t kRegDeviceId = 0x02;
// The low bit of an I/O base register marks I/O space; it is not part of the address.
constexpr std::uint16_t kIoSpaceBit = 0x0001;

// Run-time percentages by duty code.
constexpr std::array<double, 8> kAscendingEighths{100, 12.5, 25, 37.5, 50, 62.5, 75, 87.5};
constexpr std::array<double, 8> kDescendingEighths{100, 87.5, 75, 62.5, 50, 37.5, 25, 12.5};
constexpr std::array<double, 16> kViaSixteenths{100,  0,     6.25, 18.75, 31.25, 37.5,  43.75, 50,
                                                56.25, 62.5, 68.75, 75,   75,    81.25, 87.5,  93.75};

// SiS 962 and nForce2: enable bit 4, code in bits 3-1, the byte replaced.
constexpr std::uint16_t kSiSThrottlePort = 0x1010;
constexpr std::uint16_t kNForce2ThrottlePort = 0x4010;
// ICH5: the APM control port takes command bytes 0x80 (off) and 0x88 + code.
constexpr std::uint16_t kApmControlPort = 0xB2;
// VIA: the ACPI I/O base in register 0x88 of the south bridge; the throttle register at +0x10.
constexpr std::uint8_t kRegViaAcpiBase = 0x88;
constexpr std::uint16_t kViaThrottleOffset = 0x10;

}  // namespace

const ThrottleChip kSiS962{.pciDevice = 2, .vendorId = 0x1039, .deviceId = 0x0008, .port = kSiSThrottlePort,
                           .enableBit = 0x10, .codeShift = 1, .codeMask = 0x07, .rule = WriteRule::kReplace,
                           .percentTable = kAscendingEighths};
const ThrottleChip kNForce2{.pciDevice = 0, .vendorId = 0x10DE, .deviceId = 0x01E0, .port = kNForce2ThrottlePort,
                            .enableBit = 0x10, .codeShift = 1, .codeMask = 0x07, .rule = WriteRule::kReplace,
                            .percentTable = kDescendingEighths};
const ThrottleChip kICH5Lpc{.pciDevice = 31, .vendorId = 0x8086, .deviceId = 0x24D0, .port = kApmControlPort,
                            .enableBit = 0x08, .codeShift = 0, .codeMask = 0x07, .rule = WriteRule::kReplace,
                            .fixedBits = 0x80, .percentTable = kAscendingEighths};
const ThrottleChip kVIA8235{.pciDevice = 17, .vendorId = 0x1106, .deviceId = 0x3177, .port = kViaThrottleOffset,
                            .ioBaseRegister = kRegViaAcpiBase, .enableBit = 0x10, .codeShift = 0, .codeMask = 0x0F,
                            .rule = WriteRule::kReadModifyWrite, .keptBits = 0xE0, .percentTable = kViaSixteenths};
const ThrottleChip kVIA8237{.pciDevice = 17, .vendorId = 0x1106, .deviceId = 0x3227, .port = kViaThrottleOffset,
                            .ioBaseRegister = kRegViaAcpiBase, .enableBit = 0x10, .codeShift = 0, .codeMask = 0x0F,
                            .rule = WriteRule::kReadModifyWrite, .keptBits = 0xE0, .percentTable = kViaSixteenths};

}  // namespace throttle

bool ChipsetCPUThrottIo::Detect() {
  constexpr std::uint8_t kBus = 0, kFunction = 0;
  if (ReadPciConfigWord(kBus, chip_.pciDevice, kFunction, throttle::kRegVendorId) != chip_.vendorId ||
      ReadPciConfigWord(kBus, chip_.pciDevice, kFunction, throttle::kRegDeviceId) != chip_.deviceId)
    return false;
  if (chip_.ioBaseRegister) {
    const std::uint16_t base = ReadPciConfigWord(kBus, chip_.pciDevice, kFunction, *chip_.ioBaseRegister);
    AcpiIoBase = static_cast<std::uint16_t>(base & ~throttle::kIoSpaceBit);
  }
  return true;
}

double ChipsetCPUThrottIo::GetThrottlePercent() {
  const std::uint32_t value = ReadRegister();
  if ((value & chip_.enableBit) == 0) return 100.0;
  return PercentTable[(value >> chip_.codeShift) & chip_.codeMask];
}

bool ChipsetCPUThrottIo::SetThrottlePercent(double percent) {
  std::lock_guard lock(mutex_);
  std::size_t code = 0;
  while (code < PercentTable.size() && PercentTable[code] != percent) ++code;
  const bool readModifyWrite = chip_.rule == throttle::WriteRule::kReadModifyWrite;
  if (code == PercentTable.size()) {
    if (readModifyWrite) ReadRegister();
    return false;
  }
  std::uint32_t value = chip_.fixedBits;
  if (readModifyWrite) value = ReadRegister() & chip_.keptBits;
  WritePortByte(RegisterPort(), value | CodeByte(code));
  if (readModifyWrite) ReadRegister();
  return true;
}

std::uint32_t ChipsetCPUThrottIo::RegisterPort() const {
  return chip_.ioBaseRegister ? static_cast<std::uint32_t>(AcpiIoBase + chip_.port) : chip_.port;
}

// A failed read counts as 0.
std::uint32_t ChipsetCPUThrottIo::ReadRegister() const {
  std::uint32_t value = 0;
  ReadPortByte(RegisterPort(), value);
  return value & 0xFF;
}

// The enable bit and the code, or nothing for code 0 (throttling off).
std::uint8_t ChipsetCPUThrottIo::CodeByte(std::size_t code) const {
  if (code == 0) return 0;
  return static_cast<std::uint8_t>(chip_.enableBit | (code << chip_.codeShift));
}

}  // namespace corvane
