#pragma once
// The processor's own temperature sensor as the kernel reads it: coretemp
// (Intel, the "Package id 0" channel), k10temp (AMD, "Tdie" where the driver
// gives it, else "Tctl") or k8temp (older AMD, temp1). Stands where an SMBus
// sensor would on a board that has none.

#include <atomic>
#include <optional>
#include <string>

#include "hw/channel/I2cTempSensorIo.h"
#include "hw/kernel/HwmonDevice.h"
#include "hw/kernel/SysfsAttribute.h"

namespace corvane {

class KernelCpuTempIo final : public I2cTempSensorIo {
 public:
  // `identity` not empty: only the device of that name@parent is taken; an
  // lm90 so named is read on its remote (diode) channel.
  explicit KernelCpuTempIo(std::string identity = {}) : wanted_(std::move(identity)) {}

  // A processor sensor is among the hwmon devices and its channel reads.
  bool Detect() override;
  // The sensor has no separate local reading: the processor's, as for the remote.
  int ReadLocalTemperature() override { return ReadRemoteTemperature(); }
  // A failed read repeats the last good reading (0 before the first).
  int ReadRemoteTemperature() override;
  // Whole degrees Celsius, truncated; none when the read failed or read garbage.
  std::optional<int> TryReadRemoteTemperature() override;
  std::string_view SourceName() const override { return "kernel"; }

  // The device and channel found ("coretemp@coretemp.0", 1); empty before Detect.
  const HwmonDevice& Device() const { return device_; }
  int Channel() const { return channel_; }
  // The channel's label as the driver names it ("Package id 0"), read by
  // Detect; empty for none.
  const std::string& Label() const { return label_; }

 private:
  std::string wanted_;
  HwmonDevice device_;
  int channel_ = 0;
  std::string label_;
  SysfsAttribute input_;
  std::atomic<int> lastGood_{0};
};

// The processor sensor's channel on `device`: 0 when it is none of the
// processor drivers or lacks the channel they keep the package's reading on.
int ProcessorTemperatureChannel(const HwmonDevice& device);

}  // namespace corvane
