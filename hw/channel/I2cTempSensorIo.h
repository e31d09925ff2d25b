#pragma once
// The SMBus temperature sensor: the processor's thermal diode read through a
// sensor chip behind the south bridge's SMBus host. Each member class owns the
// host controller object it talks through and takes BusLock itself around its
// bus transactions; callers hold no lock.

#include <optional>
#include <string_view>

namespace corvane {

class I2cTempSensorIo {
 public:
  virtual ~I2cTempSensorIo() = default;

  // The sensor is present on the SMBus and identifies itself. Safe on any
  // board: false leaves nothing behind.
  virtual bool Detect() = 0;
  // The sensor's own temperature, whole degrees Celsius.
  virtual int ReadLocalTemperature() = 0;
  // The processor diode's temperature, corrected, whole degrees Celsius.
  virtual int ReadRemoteTemperature() = 0;
  // The same, or none when the sensor did not answer.
  virtual std::optional<int> TryReadRemoteTemperature() { return ReadRemoteTemperature(); }
  // Where the readings come from, as the status names it: "sensor" for a chip
  // on the SMBus, "kernel" for the kernel's processor sensor.
  virtual std::string_view SourceName() const { return "sensor"; }
};

}  // namespace corvane
