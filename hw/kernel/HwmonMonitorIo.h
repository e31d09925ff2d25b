#pragma once
// A hardware monitor the kernel already drives, reached through its hwmon
// attributes: tempN_input (millidegrees Celsius), fanN_input (RPM), inN_input
// (millivolts), pwmN (0-255) with pwmN_enable (1 = software control). The
// monitor's channel N is the device's tempN, fanN and pwmN, for as many
// channels as it has fan outputs or tachometers (at least the numbered three);
// the nine voltage inputs are in0 to in8. Reads come from files kept open; writes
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
// pwmN_enable: 0 full speed, 1 software control, 2 and above the chip's own modes.
constexpr int kEnableSoftware = 1;
constexpr int kMaxPwm = 255;
}  // namespace kernel_hwmon

class HwmonMonitorIo final : public IndexedHwMonitorIo {
 public:
  HwmonMonitorIo(const BoardSettings& settings, HwmonDevice device);
  ~HwmonMonitorIo() override;

  const HwmonDevice& Device() const { return device_; }
  // A channel's label as its driver names it ("CPUTIN"), read when the monitor
  // was made; empty for none.
  std::string TemperatureLabel(int channel) const { return HasChannel(channel) ? tempLabels_[Slot(channel)] : ""; }
  std::string FanLabel(int channel) const { return HasChannel(channel) ? fanLabels_[Slot(channel)] : ""; }
  // The channel's pwm exists and took software control when it was enabled.
  bool Steerable(int channel) const;
  // The device has gone (its driver unloaded): its files answer no more.
  bool Gone() const;

  // The device's `name` reads.
  bool Detect() override;
  int ChannelCount() const override { return static_cast<int>(outputs_.size()); }
  bool ReadTemperature(int channel, double& celsius) const override;
  bool ReadFanRpm(int channel, int& rpm) const override;
  bool GetFanDuty(int channel, int& duty) const override;
  bool SetFanDuty(int channel, int duty) override;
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

  bool ReadVolts(hwmon::VoltageInput input, double& volts) const;
  bool HasChannel(int channel) const { return channel >= 1 && channel <= ChannelCount(); }
  static std::size_t Slot(int channel) { return static_cast<std::size_t>(channel - 1); }
  bool TakeControl(int channel, Output& output);
  std::vector<driver::AttributeWrite> SavedWrites() const;
  SysfsAttribute Open(std::string_view kind, int index, std::string_view item) const;

  HwmonDevice device_;
  SysfsAttribute name_;
  std::vector<SysfsAttribute> temps_, fans_;  // by channel - 1, as outputs_
  std::vector<std::string> tempLabels_, fanLabels_;
  std::array<SysfsAttribute, hwmon::kVoltageInputCount> volts_;
  std::vector<Output> outputs_;
};

}  // namespace corvane
