/*
 * Finds the kernel's hwmon, cpufreq and SMBus drivers and puts them in device slots that are still
 * empty. The settings link two of the steps: FillKernelBoardSettings stores which monitor and
 * sensor it found, and DiscoverKernelDevices looks them up again by those stored names.
 * KernelSmbusAdapter links two others: DiscoverKernelSmbus sets it, and DiscoverKernelLm90 does
 * nothing without it. The LM90 step has to run before DiscoverKernelDevices to win the temperature
 * slot, since whichever fills a slot first keeps it.
 */
#include "app/KernelDiscovery.h"

#include <cstdio>
#include <vector>

#include "app/Settings.h"
#include "hw/channel/Channel.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/kernel/CpufreqThrottIo.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "hw/kernel/KernelCpuTempIo.h"
#include "hw/kernel/SysfsAttribute.h"

namespace corvane {
namespace {

constexpr int kOutputs = kernel_hwmon::kChannelCount;

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n");
  return std::string(text.substr(first, last - first + 1));
}

// The channels 1..3 whose pwm exists and whose tachometer sees a fan turning.
std::vector<int> TurningOutputs(const HwmonDevice& device) {
  std::vector<int> outputs;
  for (int channel = 1; channel <= kOutputs; ++channel) {
    if (!device.Has("pwm", channel, "")) continue;
    const std::optional<std::string> rpm =
        ReadSysfsText(SysfsPath(device.Attribute(ChannelAttribute("fan", channel, "input"))));
    const std::optional<long long> value = rpm ? ParseAttributeInteger(*rpm) : std::nullopt;
    // A reading that is missing or not a number counts as a stopped fan, just like a reading of 0.
    if (value && *value > 0) outputs.push_back(channel);
  }
  return outputs;
}

// The monitor with the most turning fans on its outputs; none when no device has one.
std::optional<HwmonDevice> FanMonitor() {
  std::optional<HwmonDevice> best;
  std::size_t most = 0;
  for (HwmonDevice& device : ListHwmonDevices()) {
    const std::size_t turning = TurningOutputs(device).size();
    // Strictly greater, so on a tie the device listed first stays, and one with no turning fan is
    // never chosen: counts of 0, 2, 2 pick the second device.
    if (turning > most) {
      most = turning;
      best = std::move(device);
    }
  }
  return best;
}

// The monitor's channel its driver labels as the processor's, else 1.
int CpuTemperatureChannel(const HwmonDevice& device) {
  for (int channel = 1; channel <= kOutputs; ++channel)
    if (device.Label("temp", channel).find("CPU") != std::string::npos) return channel;
  return 1;
}

// An empty value reads the same as an absent key, so a key left as "key=" is filled in too.
void FillIfMissing(std::string_view section, std::string_view key, const std::string& value) {
  if (ReadIniString(section, key).empty()) WriteIniString(section, key, value);
}

}  // namespace

std::string KernelBoardName() {
  return Trim(ReadSysfsText(SysfsPath("class/dmi/id/board_name")).value_or(""));
}

std::string ShortBoardName(std::string_view name, std::size_t width) {
  if (name.size() <= width || width < 2) return std::string(name);
  // One place is kept for the ellipsis, and a blank at the cut is trimmed: at width 12, "ALPHA
  // BETA GAMMA" is cut to "ALPHA BETA " and becomes "ALPHA BETA…".
  return Trim(name.substr(0, width - 1)) + "\u2026";
}

void FillKernelBoardSettings(std::string_view section) {
  KernelCpuTempIo sensor;
  if (sensor.Detect()) FillIfMissing(section, kernel_keys::kCpuTempDevice, sensor.Device().Identity());
  // Written before the monitor is looked for, so it is set even when no fan turns and the function
  // returns early.
  FillIfMissing(section, "AppControlFan", "1");
  const std::optional<HwmonDevice> monitor = FanMonitor();
  if (!monitor) return;
  FillIfMissing(section, kernel_keys::kMonitor, monitor->Identity());
  const std::vector<int> turning = TurningOutputs(*monitor);
  FillIfMissing(section, "CPUTemp", std::to_string(CpuTemperatureChannel(*monitor)));
  const std::string cpu = std::to_string(turning.at(0));
  FillIfMissing(section, "CPUFan", cpu);
  FillIfMissing(section, "CPUFanCtrl", cpu);
  // Turning channels 1 and 3 give CPUFan 1 and SYSFan 3; with channel 2 alone, CPUFan is 2 and
  // SYSFan is 0.
  const std::string sys = turning.size() > 1 ? std::to_string(turning[1]) : "0";
  FillIfMissing(section, "SYSFan", sys);
  FillIfMissing(section, "SYSFanCtrl", sys);
}

bool DiscoverKernelSmbus(const std::string& deviceRoot) {
  // Cleared first, so that each failing return below leaves no adapter from an earlier call.
  KernelSmbusAdapter.reset();
  const IOInterface io;
  SmbusHostIdentity host;
  const bool known = IdentifySmbusHost(
      [&io](std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t reg) {
        return io.ReadPciConfigWord(bus, device, function, reg);
      },
      host);
  if (!known) return false;
  const std::optional<std::uint32_t> adapter = FindKernelSmbusAdapter(SysfsRoot(), deviceRoot, host);
  if (!adapter || !ReadSmbusFunctions(*adapter)) return false;
  KernelSmbusAdapter = *adapter;
  return true;
}

void DiscoverKernelLm90(BoardDevices& devices) {
  constexpr std::uint8_t kLm90 = 0x4C;
  if (devices.TempSensor || !KernelSmbusAdapter || !KernelDriverOwnsI2cDevice(SysfsRoot(), *KernelSmbusAdapter, kLm90))
    return;
  // The longest name is 5 + 10 + 1 + 4 characters plus the NUL, 21 bytes, so it fits; adapter 3
  // gives "lm90@3-004c".
  char parent[24];
  std::snprintf(parent, sizeof parent, "lm90@%u-%04x", *KernelSmbusAdapter, static_cast<unsigned>(kLm90));
  auto sensor = std::make_unique<KernelCpuTempIo>(parent);
  if (!sensor->Detect()) return;
  devices.TempSensor = std::move(sensor);
  devices.Classes.TempSensor = "KernelCpuTempIo";
}

void DiscoverKernelDevices(const BoardSettings& settings, BoardDevices& devices) {
  if (!devices.HwMonitor) {
    if (std::optional<HwmonDevice> device = FindHwmonDevice(settings.ReadString(kernel_keys::kMonitor))) {
      auto monitor = std::make_unique<HwmonMonitorIo>(settings, std::move(*device));
      // The slot is filled only after Detect succeeds, so a failed attempt leaves it null.
      if (monitor->Detect()) {
        devices.HwMonitor = std::move(monitor);
        devices.Classes.HwMonitor = "HwmonMonitorIo";
      }
    }
  }
  if (!devices.TempSensor) {
    auto sensor = std::make_unique<KernelCpuTempIo>(settings.ReadString(kernel_keys::kCpuTempDevice));
    if (sensor->Detect()) {
      devices.TempSensor = std::move(sensor);
      devices.Classes.TempSensor = "KernelCpuTempIo";
    }
  }
  if (!devices.CpuThrottle) {
    auto throttle = std::make_unique<CpufreqThrottIo>();
    if (throttle->Detect()) {
      devices.CpuThrottle = std::move(throttle);
      devices.Classes.CpuThrottle = "CpufreqThrottIo";
    }
  }
}

}  // namespace corvane
