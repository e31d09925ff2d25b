/*
 * Chooses the CPU temperature anew at each reading. ReadCelsius asks Read for the sensor's value
 * and turns to the monitor channel only when none comes back. The failure count and last good
 * value behind that choice are guarded by mutex_, and SetSensor resets them.
 */
#include "engine/CpuTemperatureSource.h"

#include "hw/kernel/KernelCpuTempIo.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

void CpuTemperatureSource::SetSensor(I2cTempSensorIo* sensor) {
  std::lock_guard lock(mutex_);
  sensor_ = sensor;
  if (sensor) sensorName_ = sensor->SourceName();
  const auto* kernel = dynamic_cast<const KernelCpuTempIo*>(sensor);
  sensorLabel_ = kernel ? kernel->Label() : std::string();
  lastGood_.reset();
  failures_ = 0;
  onSensor_ = sensor != nullptr;
}

std::optional<double> CpuTemperatureSource::Read(bool monitorChannel) {
  std::lock_guard lock(mutex_);
  if (!sensor_) return std::nullopt;
  std::optional<int> reading = sensor_->TryReadRemoteTemperature();
  if (reading) {
    failures_ = 0;
    lastGood_ = reading;
  } else if (++failures_ < kFailuresBeforeMonitor || !monitorChannel) {
    reading = lastGood_;
  }
  onSensor_ = reading.has_value();
  // Equality, not >=, keeps a fourth failure silent. The sink runs with mutex_ held, so it must
  // not call Read or SetSensor.
  if (failures_ == kFailuresBeforeMonitor && alerts_) alerts_->Raise(AlertKind::kSensorLost, sensorLabel_);
  if (!reading) return std::nullopt;
  return static_cast<double>(*reading);
}

double CpuTemperatureSource::ReadCelsius(ISAHwMonitorIo* monitor, int channel) {
  double celsius = 0.0;
  const bool monitorChannel = monitor && channel >= 1 && channel <= 3;
  if (const std::optional<double> sensor = Read(monitorChannel)) return *sensor;
  if (!monitorChannel) return celsius;
  switch (channel) {
    case 1: monitor->ReadTemperature1(celsius); break;
    case 2: monitor->ReadTemperature2(celsius); break;
    default: monitor->ReadTemperature3(celsius); break;
  }
  return celsius;
}

double TemperatureCorrection::Apply(double celsius, int usagePercent) const {
  celsius += offset;
  // The share is cut to whole degrees: load 50 with amdK8Offset 15 gives 7.5, so 7 is added.
  if (amdK8) celsius += static_cast<int>(usagePercent * amdK8Offset * 0.01);
  return celsius;
}

}  // namespace corvane
