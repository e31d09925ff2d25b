/*
 * Reads an LM90 temperature sensor over the SMBus and corrects its remote reading with a byte from
 * the processor's PCI configuration space. The constructor creates a host controller only when an
 * SMBus host is found; without one the reads return before taking the bus lock. A remote reading
 * settles the processor's maker first, then fetches the correction, then asks the sensor, all
 * under one lock.
 */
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
constexpr std::uint16_t kAmdVendorId = 0x1022, kNoFunction = 0xFFFF, kFailedRequest = 0x0000;

}  // namespace

std::optional<bool> ProcessorFunctionIsAmd() {
  const std::uint16_t vendor = IOInterface().ReadPciConfigWord(0, kProcessorDevice, kProcessorFunction, kPciVendorId);
  if (vendor == kFailedRequest) return std::nullopt;
  return vendor == kAmdVendorId;
}

int ProcessorDiodeCorrection() {
  const std::uint16_t word =
      IOInterface().ReadPciConfigWord(0, kProcessorDevice, kProcessorFunction, kCorrectionRegister);
  return word == kNoFunction ? 0 : word & 0xFF;
}

NSLM90Io::NSLM90Io() {
  if (IOInterface().DetectSmbusHost()) SmbusHost = CreateSmbusHost(SmbusHostChipset, kLm90BusAddress);
}

bool NSLM90Io::Detect() {
  if (!SmbusHost) return false;
  // Zero is not the expected ID, so a read that stores nothing counts as not detected.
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
  // The processor does not change while the program runs: its maker is asked
  // until it answers once. Without the answer the correction may be missing:
  // no reading.
  if (!amdProcessor_) amdProcessor_ = ProcessorFunctionIsAmd();
  if (!amdProcessor_) return std::nullopt;
  const int correction = *amdProcessor_ ? ProcessorDiodeCorrection() : 0;
  if (!SmbusHost->ReadByte(value, kRemoteTemperature)) return std::nullopt;
  // Converting to int before subtracting lets a correction larger than the reading go below zero
  // instead of wrapping: 60 less 5 is 55, 3 less 5 is -2.
  const int celsius = static_cast<int>(value) - correction;
  lastGood_ = celsius;
  return celsius;
}

// The fallback value is loaded outside the bus lock, which is why lastGood_ is atomic.
int NSLM90Io::ReadRemoteTemperature() { return TryReadRemoteTemperature().value_or(lastGood_.load()); }

}  // namespace corvane
