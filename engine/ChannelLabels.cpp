/*
 * Collects channel labels from the board devices that turn out to be the kernel-backed classes;
 * others leave their entries empty. ReadChannelLabels fills both temperature candidates at once.
 * For then picks one by the current source, so a switch between sensor and monitor needs no second
 * collection.
 */
#include "engine/ChannelLabels.h"

#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "hw/kernel/KernelCpuTempIo.h"

namespace corvane {
namespace {

// The monitor's channels the window reads the CPU temperature from.
constexpr int kTemperatureChannels = 3;

std::optional<ChannelLabel> Labelled(const HwmonDevice& device, std::string_view kind, int channel,
                                     const std::string& label) {
  if (label.empty()) return std::nullopt;
  return ChannelLabel{device.Identity(), ChannelAttribute(kind, channel, ""), label, {}};
}

std::optional<ChannelLabel> FanLabel(const HwmonMonitorIo& monitor, int fan, int duty) {
  std::optional<ChannelLabel> label = Labelled(monitor.Device(), "fan", fan, monitor.FanLabel(fan));
  // Channel 0 means no output: the fan keeps its label but gets an empty duty.
  if (label && duty != 0) label->duty = ChannelAttribute("pwm", duty, "");
  return label;
}

}  // namespace

// Without an '@' the whole device name stays, because find then gives npos and substr takes
// everything.
std::string ChannelLabel::Described() const {
  const std::string name = device.substr(0, device.find('@'));
  return name + " " + channel + " \"" + label + "\"";
}

ChannelLabels BoardChannelLabels::For(std::string_view cpuTempSource) const {
  return {cpuTempSource == "monitor" ? monitorTemp : sensorTemp, cpuFan, sysFan};
}

BoardChannelLabels ReadChannelLabels(const BoardDevices& devices, const BoardChannels& channels) {
  BoardChannelLabels labels;
  if (const auto* sensor = dynamic_cast<const KernelCpuTempIo*>(devices.TempSensor.get()))
    labels.sensorTemp = Labelled(sensor->Device(), "temp", sensor->Channel(), sensor->Label());
  const auto* monitor = dynamic_cast<const HwmonMonitorIo*>(devices.HwMonitor.get());
  // A sensor label found above survives this return, since the two devices are looked at
  // independently.
  if (!monitor) return labels;
  // The range test also drops 0, the value for no channel, before any label is asked for.
  if (channels.CPUTemp >= 1 && channels.CPUTemp <= kTemperatureChannels)
    labels.monitorTemp =
        Labelled(monitor->Device(), "temp", channels.CPUTemp, monitor->TemperatureLabel(channels.CPUTemp));
  if (channels.CPUFan != 0) labels.cpuFan = FanLabel(*monitor, channels.CPUFan, channels.CPUFanCtrl);
  if (channels.SYSFan != 0) labels.sysFan = FanLabel(*monitor, channels.SYSFan, channels.SYSFanCtrl);
  return labels;
}

std::string WithLabel(const std::string& name, const std::optional<ChannelLabel>& label) {
  return label ? name + " (" + label->label + ")" : name;
}

}  // namespace corvane
