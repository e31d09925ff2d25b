/*
 * Holds what the clock generator classes have in common: frequency arithmetic, the choice of SMBus
 * host, the board tests and register access. A derived chip supplies ProgramFsb, which SetFsbMhz
 * calls only for a clock that a board can run. The plain register methods take no lock, so that a
 * caller can hold BusLock over a read, the write that depends on it and the settle time;
 * ReadLocked and ReadSettled take it themselves.
 */
#include "hw/clockgen/ClockGenChip.h"

#include <cmath>

#include "hw/channel/Channel.h"
#include "hw/channel/DecimalRounding.h"
#include "hw/channel/IOInterface.h"

namespace corvane {

I2cClockGenIo::I2cClockGenIo() = default;
I2cClockGenIo::I2cClockGenIo(std::unique_ptr<I2CIo> host) : SmbusHost(std::move(host)) {}
I2cClockGenIo::~I2cClockGenIo() = default;

namespace clockgen {
namespace {

struct FamilyRange {
  std::int16_t first, last;
};
// Both ends are inclusive, and the order must follow the HostFamily enumerators, whose values
// serve as the index: code 300 belongs to kVia, entry 1.
constexpr FamilyRange kFamilyRanges[] = {{100, 299}, {300, 499}, {500, 699}};  // by HostFamily

// The hosts a clock generator is reached through; the nVidia hosts are not among them.
constexpr std::int16_t kClockGenHosts[] = {smbus_host::kIntelIch2,   smbus_host::kIntelIch4, smbus_host::kIntelIch5,
                                           smbus_host::kViaVt8233A,  smbus_host::kViaVt8235, smbus_host::kViaVt8237,
                                           smbus_host::kSis962};

}  // namespace

bool HostInFamily(std::int16_t chipset, HostFamily family) {
  const FamilyRange range = kFamilyRanges[static_cast<int>(family)];
  return chipset >= range.first && chipset <= range.last;
}

double RoundMhz(double mhz) { return RoundToTenths(mhz); }

double DividedMhz(double fsbMhz, unsigned cpuDivider, unsigned divider) {
  if (divider == 0) return 0.0;
  // The product is formed first, in double: 200 MHz with dividers 4 and 6 gives 800 / 6, shown as
  // 133.3.
  return RoundMhz(fsbMhz * cpuDivider / divider);
}

// 140 MHz lies 40 from the first centre, 6.7 from the second and 26.7 from the third, so
// classValues[1] is returned. A NaN compares false throughout and falls to the first class.
double NearestFsbClass(double fsbMhz, const std::array<double, 4>& classValues) {
  constexpr std::array<double, 4> kClassCentres{100.0, 400.0 / 3.0, 500.0 / 3.0, 200.0};
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < kClassCentres.size(); ++i)
    if (std::abs(fsbMhz - kClassCentres[i]) < std::abs(fsbMhz - kClassCentres[nearest])) nearest = i;
  return classValues[nearest];
}

// The finite test is there for infinity, which would pass the lower bound.
bool RunnableFsb(double mhz) { return std::isfinite(mhz) && mhz >= kLowestRealFsbMhz; }

std::optional<unsigned> PllCounter(double value, unsigned highest) {
  const double rounded = RoundToDecimals(value, 0);
  // The range is tested after rounding and before the cast: with `highest` 127, 127.4 becomes 127
  // and is taken, while 127.5 becomes 128 and is refused.
  if (!(rounded >= 1.0 && rounded <= highest)) return std::nullopt;  // NaN fails both tests
  return static_cast<unsigned>(rounded);
}

}  // namespace clockgen

std::unique_ptr<I2CIo> CreateClockGenHost() {
  if (!IOInterface().DetectSmbusHost()) return nullptr;
  for (std::int16_t code : clockgen::kClockGenHosts)
    if (code == SmbusHostChipset) return CreateSmbusHost(SmbusHostChipset, clockgen::kSlaveAddress);
  return nullptr;
}

// The board's north-bridge pointer is kept, not owned, so what it points to must outlive the chip.
ClockGenChip::ClockGenChip(std::string_view name, std::string_view description, ClockGenBoard board,
                           std::unique_ptr<I2CIo> host)
    : I2cClockGenIo(std::move(host)), board_(std::move(board)) {
  ChipName = name;
  ChipDescription = description;
}

bool ClockGenChip::SetFsbMhz(double mhz) {
  if (!clockgen::RunnableFsb(mhz) || !ProgramFsb(mhz)) return false;
  // Set only after a successful write and never cleared, so PllWritten() stays true for the life
  // of the object.
  pllWritten_ = true;
  return true;
}

bool ClockGenChip::BoardQualifies(clockgen::NorthBridgeKind northBridge, std::string_view boardCode,
                                  clockgen::HostFamily family) const {
  using clockgen::NorthBridgeKind;
  // Even kAny needs a north bridge to be present; it only leaves the platform open.
  if (!board_.northBridge) return false;
  if (northBridge != NorthBridgeKind::kAny && board_.northBridge->IsK7Chipset != (northBridge == NorthBridgeKind::kK7))
    return false;
  if (!boardCode.empty() && board_.boardModelCode != boardCode) return false;
  return clockgen::HostInFamily(SmbusHostChipset, family);
}

// RewriteChip asks with a count of 0 for the whole chip and writes back as many registers as this
// returns.
unsigned ClockGenChip::ReadRegisters(clockgen::RegisterImage& image, unsigned first, unsigned count) {
  return SmbusHost->ReadBlock(image, first, count);
}

unsigned ClockGenChip::WriteRegisters(const clockgen::RegisterImage& image, unsigned first, unsigned count) {
  return SmbusHost->WriteBlock(image, first, count);
}

unsigned ClockGenChip::ReadLocked(clockgen::RegisterImage& image, unsigned first, unsigned count) {
  // Registers the read does not deliver show 0, not values from an earlier use of the image.
  image.fill(0);
  BusLockGuard lock;
  return ReadRegisters(image, first, count);
}

bool ClockGenChip::ReadRegisterByte(unsigned reg, unsigned& value) {
  return SmbusHost->ReadByte(value, clockgen::kByteCommand + reg);
}

void ClockGenChip::WriteRegisterByte(unsigned reg, unsigned value) {
  SmbusHost->WriteByte(value, clockgen::kByteCommand + reg);
}

// Called with the lock still held, so no other transfer on the bus falls into the wait.
void ClockGenChip::Settle() { SmbusHost->DelayMs(clockgen::kCypressSettleMs); }

bool ClockGenChip::DetectByByte(unsigned reg, unsigned expected, clockgen::NorthBridgeKind northBridge,
                                clockgen::HostFamily family) {
  // ReadSettled uses the host unchecked, so this test must come first.
  if (!SmbusHost) return false;
  // A chip that does not answer reads as 0, so an `expected` of 0 could not tell it from a present
  // one.
  if (ReadSettled(reg) != expected) return false;
  return BoardQualifies(northBridge, "", family);
}

unsigned ClockGenChip::ReadSettled(unsigned reg) {
  // Declared first, the guard is released last, after Settle() has run; the wait follows a failed
  // read too.
  BusLockGuard lock;
  unsigned value = 0;
  ReadRegisterByte(reg, value);
  Settle();
  return value;
}

}  // namespace corvane
