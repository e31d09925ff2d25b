#include "hw/monitor/NSLM90Io.h"

#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"

namespace corvane {
namespace {

constexpr unsigned kLocalTemperature = 0x00, kRemoteTemperature = 0x01, kManufacturerId = 0xFE;
constexpr unsigned kNationalSemiconductor = 0x01;

// The processor's miscellaneous-control function and its diode correction register.
constexpr std::uint8_t kProcessorDevice = 24, kProcessorFunction = 3, kCorrectionRegister = 0xE5;
constexpr std::uint8_t kPciVendorId = 0x00;
constexpr std::uint16_t kAmdVendorId = 0x1022, kNoFunction = 0xFFFF;

}  // namespace

int ProcessorDiodeCorrection() {
  const IOInterface io;
  if (io.ReadPciConfigWord(0, kProcessorDevice, kProcessorFunction, kPciVendorId) != kAmdVendorId) return 0;
  const std::uint16_t word = io.ReadPciConfigWord(0, kProcessorDevice, kProcessorFunction, kCorrectionRegister);
  return word == kNoFunction ? 0 : word & 0xFF;
}

NSLM90Io::NSLM90Io() {
  if (IOInterface().DetectSmbusHost()) SmbusHost = CreateSmbusHost(SmbusHostChipset, kLm90BusAddress);
}

bool NSLM90Io::Detect() {
  if (!SmbusHost) return false;
  unsigned value = 0;
  {
    BusLockGuard lock;
    SmbusHost->ReadByte(value, kManufacturerId);
  }
  return value == kNationalSemiconductor;
}

int NSLM90Io::ReadLocalTemperature() {
  if (!SmbusHost) return 0;
  unsigned value = 0;
  BusLockGuard lock;
  SmbusHost->ReadByte(value, kLocalTemperature);
  return static_cast<int>(value);
}

std::optional<int> NSLM90Io::TryReadRemoteTemperature() {
  if (!SmbusHost) return std::nullopt;
  unsigned value = 0;
  BusLockGuard lock;
  const int correction = ProcessorDiodeCorrection();
  if (!SmbusHost->ReadByte(value, kRemoteTemperature)) return std::nullopt;
  const int celsius = static_cast<int>(value) - correction;
  lastGood_ = celsius;
  return celsius;
}

int NSLM90Io::ReadRemoteTemperature() { return TryReadRemoteTemperature().value_or(lastGood_.load()); }

}  // namespace corvane
