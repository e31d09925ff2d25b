#pragma once
// A hardware monitor the kernel already drives, reached through its hwmon
// attributes: tempN_input (millidegrees Celsius), fanN_input (RPM), inN_input
// (millivolts), pwmN (0-255) with pwmN_enable (1 = software control). The
// monitor's channels 1 to 3 are the device's temp1-3, fan1-3 and pwm1-3; the
// nine voltage inputs are in0 to in8. Reads come from files kept open; writes
// are requests to the helper.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hw/channel/KernelAttributeProtocol.h"
#include "hw/kernel/HwmonDevice.h"
#include "hw/kernel/SysfsAttribute.h"
#include "hw/monitor/IndexedHwMonitorIo.h"

namespace corvane {

namespace kernel_hwmon {
constexpr int kChannelCount = 3;
// pwmN_enable: 0 full speed, 1 software control, 2 and above the chip's own modes.
constexpr int kEnableSoftware = 1;
constexpr int kMaxPwm = 255;
}  // namespace kernel_hwmon

class HwmonMonitorIo final : public IndexedHwMonitorIo {
 public:
  HwmonMonitorIo(const BoardSettings& settings, HwmonDevice device);
  ~HwmonMonitorIo() override;

  const HwmonDevice& Device() const { return device_; }
  // A channel's label as its driver names it ("CPUTIN"); empty for none.
  std::string TemperatureLabel(int channel) const { return device_.Label("temp", channel); }
  std::string FanLabel(int channel) const { return device_.Label("fan", channel); }
  // The channel's pwm exists and took software control when it was enabled.
  bool Steerable(int channel) const;
  // The device has gone (its driver unloaded): its files answer no more.
  bool Gone() const;

  // The device's `name` reads.
  bool Detect() override;
  bool ReadVcore(double& volts) override { return ReadVolts(hwmon::kVcore, volts); }
  bool ReadVin1(double& volts) override { return ReadVolts(hwmon::kVin1, volts); }
  bool ReadVin2(double& volts) override { return ReadVolts(hwmon::kVin2, volts); }
  bool ReadPlus5V(double& volts) override { return ReadVolts(hwmon::kPlus5V, volts); }
  bool ReadPlus12V(double& volts) override { return ReadVolts(hwmon::kPlus12V, volts); }
  bool ReadMinus12V(double& volts) override { return ReadVolts(hwmon::kMinus12V, volts); }
  bool ReadMinus5V(double& volts) override { return ReadVolts(hwmon::kMinus5V, volts); }
  bool ReadVbat(double& volts) override { return ReadVolts(hwmon::kVbat, volts); }
  bool ReadStandby5V(double& volts) override { return ReadVolts(hwmon::kStandby5V, volts); }
  // Saves each pwm and its enable, then sets software control at full duty.
  // A pwm whose enable does not take 1 is left alone and not steerable.
  void EnableFanControl() override;
  // Puts back the pwm values and enables saved, where the device is still there.
  void RestoreFanControl() override;
  // The saved pwm values and enables, as attribute writes for the helper.
  bool ArmFanRestore() override;
  bool DisarmFanRestore() const override;

 private:
  struct Output {
    SysfsAttribute pwm, enable;
    std::optional<long long> savedPwm, savedEnable;
    bool saved = false;
    bool steerable = false;
  };

  bool ReadTemperature(int channel, double& celsius) const override;
  bool ReadFanRpm(int channel, int& rpm) const override;
  bool ReadVolts(hwmon::VoltageInput input, double& volts) const;
  bool GetFanDuty(int channel, int& duty) const override;
  bool SetFanDuty(int channel, int duty) override;
  bool TakeControl(int channel, Output& output);
  std::vector<driver::AttributeWrite> SavedWrites() const;
  SysfsAttribute Open(std::string_view kind, int index, std::string_view item) const;

  HwmonDevice device_;
  SysfsAttribute name_;
  std::array<SysfsAttribute, kernel_hwmon::kChannelCount> temps_, fans_;
  std::array<SysfsAttribute, hwmon::kVoltageInputCount> volts_;
  std::array<Output, kernel_hwmon::kChannelCount> outputs_;
};

}  // namespace corvane
