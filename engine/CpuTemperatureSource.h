#pragma once
// Where the CPU temperature comes from on a board with an SMBus temperature
// sensor: the sensor's diode reading while it answers. A failed read repeats
// the last good reading rather than passing off a failure as a temperature;
// after three failures in a row the monitor channel takes over, and the sensor
// is asked again at every reading until it answers. A board without a monitor
// channel for the CPU keeps the last good reading instead.
//
// Read from the sampling and the automatic fan-control threads.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Alerts.h"
#include "hw/channel/I2cTempSensorIo.h"

namespace corvane {

class ISAHwMonitorIo;

// The board's corrections to the CPU temperature read: an offset, and on an
// AMD K8, whose diode reads low under load, a share of the load on top.
struct TemperatureCorrection {
  double offset = 0.0;
  bool amdK8 = false;
  double amdK8Offset = 0.0;  // percent of the load, in degrees
  double Apply(double celsius, int usagePercent) const;
};

class CpuTemperatureSource {
 public:
  static constexpr int kFailuresBeforeMonitor = 3;

  // The sensor to read (not owned); null: always the monitor.
  void SetSensor(I2cTempSensorIo* sensor);
  // Told once each time the sensor stops answering (not owned; null: nobody).
  void SetAlerts(AlertSink* alerts) { alerts_ = alerts; }
  // The temperature from the sensor in degrees Celsius, or none: take the
  // monitor channel's. Without `monitorChannel` a lost sensor's last good
  // reading stays (none before the first).
  std::optional<double> Read(bool monitorChannel = true);
  // The CPU temperature as the board gives it: the sensor's while it answers,
  // else the monitor's temperature `channel` (1 to 3); 0 when neither reads.
  double ReadCelsius(ISAHwMonitorIo* monitor, int channel);
  // "sensor", "kernel" (the sensor's own name) or "monitor": where the latest reading came from.
  std::string_view Name() const { return onSensor_ ? sensorName_ : "monitor"; }

 private:
  std::mutex mutex_;
  I2cTempSensorIo* sensor_ = nullptr;
  AlertSink* alerts_ = nullptr;
  std::optional<int> lastGood_;
  int failures_ = 0;
  std::atomic<bool> onSensor_{false};
  std::string_view sensorName_ = "sensor";  // set before the threads run
  std::string sensorLabel_;                 // the kernel's label of the sensor's channel, for the alert
};

}  // namespace corvane
