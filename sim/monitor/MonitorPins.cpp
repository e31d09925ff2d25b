/*
 * Converts physical quantities to register codes and decides where each monitor input gets its
 * value. An input follows the machine while it is wired and a machine is connected; otherwise it
 * returns the stored fixed value. The setters detach temperature and tachometer inputs by clearing
 * their wiring, and rails by a held flag. There is no lock here, so callers must serialise access.
 */
#include "sim/monitor/MonitorPins.h"

#include <algorithm>
#include <cmath>

namespace corvane::sim {
namespace {

// Counter clock of the tachometers: 22.5 kHz, two pulses a turn, per minute.
constexpr double kTachClockPerMinute = 1350000.0;

// Nominal rails of a running board, in the order of Rail.
constexpr std::array<double, kRailCount> kNominalRails = {1.50, 2.50, 3.30, 5.00, 12.00, -12.00, -5.00, 3.05, 5.00};

constexpr std::size_t Index(int channel) { return static_cast<std::size_t>(channel - 1); }

}  // namespace

double PinVolts(const VoltageInput& input, double railVolts, double referenceVolts) {
  // Returning early also avoids 0/0 for the rows that give both resistors as 0.
  if (input.rb == 0.0) return railVolts;
  const double bottom = input.negative ? referenceVolts : 0.0;
  return (railVolts * input.rb + bottom * input.ra) / (input.ra + input.rb);
}

std::uint8_t VoltageCode(double pinVolts) {
  // The negated test also catches NaN. 1.5 V gives 93.75, so code 94; anything above 4.08 V stays
  // at 255.
  if (!(pinVolts > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, std::round(pinVolts / kVoltLsb)));
}

std::uint8_t TemperatureByte(double celsius) {
  // NaN cannot be converted to int, so it reads as -128. A normal negative value wraps to two's
  // complement: -5 becomes 0xFB.
  if (std::isnan(celsius)) return 0x80;
  const auto degrees = static_cast<int>(std::clamp(std::round(celsius), -128.0, 127.0));
  return static_cast<std::uint8_t>(degrees & 0xFF);
}

std::uint8_t FanCount(double rpm, unsigned divisor) {
  if (!(rpm > 0.0) || divisor == 0) return 0xFF;
  // 3000 RPM with divisor 2 counts 225. 1200 RPM would count over 562 and saturates at 255, while
  // divisor 8 brings it to 141.
  const double count = std::round(kTachClockPerMinute / (rpm * divisor));
  return static_cast<std::uint8_t>(std::clamp(count, 1.0, 255.0));
}

MonitorPins::MonitorPins() : rails_(kNominalRails) { temperatures_.fill(kOpenInputC); }

// Replaces the whole wiring, so temperature and tachometer inputs detached earlier follow the
// machine again if wired; rails set by SetRail stay held.
void MonitorPins::Connect(std::shared_ptr<Machine> machine, const MonitorWiring& wiring) {
  machine_ = std::move(machine);
  wiring_ = wiring;
}

void MonitorPins::SetTemperature(int channel, double celsius) {
  if (!Valid(channel)) return;
  wiring_.temperatures[Index(channel)].reset();
  temperatures_[Index(channel)] = celsius;
}

void MonitorPins::SetFanRpm(int channel, double rpm) {
  if (!Valid(channel)) return;
  // Only the tachometer is detached; the fan output stays wired and still drives the machine's
  // fan.
  wiring_.tachometers[Index(channel)].reset();
  fanRpms_[Index(channel)] = rpm;
}

void MonitorPins::SetRail(Rail rail, double volts) {
  rails_[static_cast<std::size_t>(rail)] = volts;
  railsHeld_[static_cast<std::size_t>(rail)] = true;
}

double MonitorPins::TemperatureC(int channel) const {
  if (!Valid(channel)) return kOpenInputC;
  const auto& probe = wiring_.temperatures[Index(channel)];
  if (!probe || !machine_) return temperatures_[Index(channel)];
  const MachineSnapshot s = machine_->Snapshot();
  return *probe == Probe::kCpu ? s.cpuTempC : s.systemTempC;
}

double MonitorPins::FanRpm(int channel) const {
  if (!Valid(channel)) return 0.0;
  const auto& fan = wiring_.tachometers[Index(channel)];
  if (!fan || !machine_) return fanRpms_[Index(channel)];
  return machine_->Snapshot().fans[static_cast<std::size_t>(*fan)].measuredRpm;
}

double MonitorPins::RailVolts(Rail rail) const {
  const auto index = static_cast<std::size_t>(rail);
  if (machine_ && !railsHeld_[index]) {
    if (rail == Rail::kVcore) return machine_->Snapshot().coreVolts;
    if (wiring_.memoryVoltage == rail) return machine_->Snapshot().memoryVolts;
  }
  return rails_[index];
}

void MonitorPins::SourceCurve(int channel, AutoCurve& curve) const {
  // The defaults matter for an invalid channel: the curve then sees a full-scale 127 degrees and
  // no stale probe.
  curve.probe.reset();
  curve.fixedTempC = kOpenInputC;
  if (!Valid(channel)) return;
  const auto& probe = wiring_.temperatures[Index(channel)];
  if (probe && machine_)
    curve.probe = *probe;
  else
    curve.fixedTempC = temperatures_[Index(channel)];
}

void MonitorPins::Drive(int channel, const FanDrive& drive) const {
  if (!Valid(channel) || !machine_) return;
  if (const auto& fan = wiring_.fanOutputs[Index(channel)]) machine_->SetFanDrive(*fan, drive);
}

}  // namespace corvane::sim
