/*
 * Temperature reads sample the shared machine at the moment of the call, so nothing measured is
 * cached here. Only the six settings are held locally, and they are read at one range of commands
 * and written at another.
 */
#include "sim/smbus/Lm90.h"

#include <algorithm>
#include <cmath>

#include "sim/physics/Machine.h"

namespace corvane::sim {
namespace {

constexpr std::uint8_t kLocalTemperature = 0x00, kRemoteTemperature = 0x01, kStatus = 0x02,
                       kFirstSetting = 0x03, kLastSetting = 0x08, kFirstSettingWrite = 0x09,
                       kLastSettingWrite = 0x0E, kManufacturerId = 0xFE, kDieRevision = 0xFF;
// Power-on configuration, conversion rate (16 a second), local high and low
// limits, remote high and low limits.
constexpr std::array<std::uint8_t, 6> kPowerOnSettings{0x00, 0x08, 0x46, 0x00, 0x46, 0x00};

// Whole degrees as the chip's two's-complement byte.
std::uint8_t Encode(double celsius) {
  // Rounds down, also below zero: 45.9 gives 45, and -0.5 gives -1, sent as 0xFF. The clamp keeps
  // the value within what the int8_t cast can hold.
  const double whole = std::clamp(std::floor(celsius), -128.0, 127.0);
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(whole));
}

}  // namespace

Lm90::Lm90(std::shared_ptr<Machine> machine, double diodeOffsetC, SensorIdentity identity)
    : machine_(std::move(machine)), diodeOffsetC_(diodeOffsetC), identity_(identity), settings_(kPowerOnSettings) {}

// A simulated fault set through SetAnswering outlasts a reset.
void Lm90::Reset() { settings_ = kPowerOnSettings; }

std::optional<std::uint8_t> Lm90::ReadByteData(std::uint8_t command) {
  if (!answering_) return std::nullopt;
  switch (command) {
    case kLocalTemperature: return Encode(machine_->Snapshot().systemTempC);
    case kRemoteTemperature: return Encode(machine_->Snapshot().cpuTempC + diodeOffsetC_);
    case kStatus: return 0x00;
    case kManufacturerId: return identity_.manufacturerId;
    case kDieRevision: return identity_.dieRevision;
    default:
      if (command >= kFirstSetting && command <= kLastSetting) return settings_[command - kFirstSetting];
      return 0x00;
  }
}

bool Lm90::WriteByteData(std::uint8_t command, std::uint8_t value) {
  if (!answering_) return false;
  // Both ranges share slots: a write to 0x0B fills slot 2, read back at 0x05. Writes to other
  // commands are acknowledged but change nothing.
  if (command >= kFirstSettingWrite && command <= kLastSettingWrite) settings_[command - kFirstSettingWrite] = value;
  return true;
}

}  // namespace corvane::sim
