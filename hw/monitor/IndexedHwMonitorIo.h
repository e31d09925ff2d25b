#pragma once
// A hardware monitor that reaches its channels alike, by number: each numbered
// temperature, fan speed and fan duty operation is one operation taking the
// channel. Such a monitor may have more channels than the three numbered ones
// (a fan controller with seven outputs); they are reached the same way.

#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

class IndexedHwMonitorIo : public ISAHwMonitorIo {
 public:
  bool ReadTemperature1(double& celsius) override { return ReadTemperature(1, celsius); }
  bool ReadTemperature2(double& celsius) override { return ReadTemperature(2, celsius); }
  bool ReadTemperature3(double& celsius) override { return ReadTemperature(3, celsius); }
  bool ReadFanRpm1(int& rpm) override { return ReadFanRpm(1, rpm); }
  bool ReadFanRpm2(int& rpm) override { return ReadFanRpm(2, rpm); }
  bool ReadFanRpm3(int& rpm) override { return ReadFanRpm(3, rpm); }
  bool GetFanDuty1(int& duty) override { return GetFanDuty(1, duty); }
  bool GetFanDuty2(int& duty) override { return GetFanDuty(2, duty); }
  bool GetFanDuty3(int& duty) override { return GetFanDuty(3, duty); }
  bool SetFanDuty1(int duty) override { return SetFanDuty(1, duty); }
  bool SetFanDuty2(int duty) override { return SetFanDuty(2, duty); }
  bool SetFanDuty3(int duty) override { return SetFanDuty(3, duty); }

  // Its channels are 1 to this.
  virtual int ChannelCount() const { return kNumberedChannels; }
  // Channel 1 to ChannelCount()'s operations.
  virtual bool ReadTemperature(int channel, double& celsius) const = 0;
  virtual bool ReadFanRpm(int channel, int& rpm) const = 0;
  virtual bool GetFanDuty(int channel, int& duty) const = 0;
  virtual bool SetFanDuty(int channel, int duty) = 0;

 protected:
  static constexpr int kNumberedChannels = 3;
  using ISAHwMonitorIo::ISAHwMonitorIo;
};

}  // namespace corvane
