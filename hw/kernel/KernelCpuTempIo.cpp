#include "hw/kernel/KernelCpuTempIo.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane {
namespace {

// coretemp names its channels "Package id N" and "Core N"; k10temp "Tctl",
// "Tdie" and "Tccd1"...; k8temp none.
constexpr int kMaxChannel = 32;

int ChannelLabelled(const HwmonDevice& device, std::string_view label) {
  for (int channel = 1; channel <= kMaxChannel; ++channel)
    if (device.Has("temp", channel, "input") && device.Label("temp", channel) == label) return channel;
  return 0;
}

}  // namespace

int ProcessorTemperatureChannel(const HwmonDevice& device) {
  if (device.name == "coretemp") return ChannelLabelled(device, "Package id 0");
  if (device.name == "k10temp") {
    const int tdie = ChannelLabelled(device, "Tdie");
    return tdie != 0 ? tdie : ChannelLabelled(device, "Tctl");
  }
  if (device.name == "k8temp") return device.Has("temp", 1, "input") ? 1 : 0;
  return 0;
}

namespace {
// The LM90's remote channel, wired to the processor's diode: taken only when
// the device is asked for by name (the kernel's lm90 also drives sensors of
// other things).
int RemoteDiodeChannel(const HwmonDevice& device) {
  return device.name == "lm90" && device.Has("temp", 2, "input") ? 2 : 0;
}
}  // namespace

bool KernelCpuTempIo::Detect() {
  for (HwmonDevice& device : ListHwmonDevices()) {
    const int channel = wanted_.empty() ? ProcessorTemperatureChannel(device)
                                        : std::max(ProcessorTemperatureChannel(device), RemoteDiodeChannel(device));
    if (channel == 0 || (!wanted_.empty() && device.Identity() != wanted_)) continue;
    SysfsAttribute input(SysfsPath(device.Attribute(ChannelAttribute("temp", channel, "input"))));
    if (!input.ReadInteger()) continue;
    label_ = device.Label("temp", channel);
    device_ = std::move(device);
    channel_ = channel;
    input_ = std::move(input);
    return true;
  }
  return false;
}

std::optional<int> KernelCpuTempIo::TryReadRemoteTemperature() {
  const std::optional<long long> milli = input_.ReadInteger();
  // Millidegrees; anything beyond a processor's range is not a reading.
  constexpr long long kLowest = -55'000, kHighest = 150'000;
  if (!milli || *milli < kLowest || *milli > kHighest) return std::nullopt;
  lastGood_ = static_cast<int>(*milli / 1000);
  return lastGood_;
}

int KernelCpuTempIo::ReadRemoteTemperature() { return TryReadRemoteTemperature().value_or(lastGood_.load()); }

}  // namespace corvane
