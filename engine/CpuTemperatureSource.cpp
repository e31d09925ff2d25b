#include "engine/CpuTemperatureSource.h"

namespace corvane {

void CpuTemperatureSource::SetSensor(I2cTempSensorIo* sensor) {
  std::lock_guard lock(mutex_);
  sensor_ = sensor;
  if (sensor) sensorName_ = sensor->SourceName();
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
  if (failures_ == kFailuresBeforeMonitor && alerts_) alerts_->Raise(AlertKind::kSensorLost, {});
  if (!reading) return std::nullopt;
  return static_cast<double>(*reading);
}

}  // namespace corvane
