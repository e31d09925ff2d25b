#pragma once
// The kernel drivers' own names for the channels the window and the status
// name: the CPU temperature's and the two fans'. A driver's labels stay as
// they are while it is bound, so they are read once, when the board's devices
// are made; a channel its driver labels not (or labels with garbage) has none
// here, and what names it says what it says on a board reached at its ports.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct BoardChannels;
struct BoardDevices;

// One channel as the kernel shows it.
struct ChannelLabel {
  std::string device;   // the hwmon device by its stable name, "nct6799@nct6775.656"
  std::string channel;  // the channel's attributes, "fan2" (fan2_input) or "temp1"
  std::string label;    // the driver's name for it, "SYSFAN"
  std::string duty;     // a fan's duty output ("pwm2"); empty for a temperature or a fan not steered
  // "nct6799 fan2 "SYSFAN"": the device by its driver's name.
  std::string Described() const;
  bool operator==(const ChannelLabel&) const = default;
};

// The channels the status and the window name, where their drivers label them.
struct ChannelLabels {
  std::optional<ChannelLabel> cpuTemp, cpuFan, sysFan;
  bool Empty() const { return !cpuTemp && !cpuFan && !sysFan; }
  bool operator==(const ChannelLabels&) const = default;
};

// What the board's devices hold: the CPU temperature may come from the
// kernel's processor sensor or, once that fails, from the monitor's channel.
struct BoardChannelLabels {
  std::optional<ChannelLabel> cpuFan, sysFan;
  std::optional<ChannelLabel> sensorTemp;   // the processor sensor's input ("Package id 0")
  std::optional<ChannelLabel> monitorTemp;  // the monitor's CPUTemp channel ("CPUTIN")
  // The CPU temperature's as the reading comes now: from "monitor", or from
  // the sensor (any other name).
  ChannelLabels For(std::string_view cpuTempSource) const;
};

// Taken from the labels the kernel devices read when they were made: no file
// is read here. Chips on the ports give none.
BoardChannelLabels ReadChannelLabels(const BoardDevices& devices, const BoardChannels& channels);

// "CPU fan" with the label the driver gives it, "CPU fan (CPUFAN)"; as it is without one.
std::string WithLabel(const std::string& name, const std::optional<ChannelLabel>& label);

}  // namespace corvane
