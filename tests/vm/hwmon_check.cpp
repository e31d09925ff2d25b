// The hwmon monitor class on a real kernel's drivers, for the emulated PC's
// checks (scripts/vm-test.sh --kernel-drivers). Reads go to the files under
// /sys; writes go through corvane-helper's socket.
//
//   corvane-vm-hwmon [--socket PATH] read
//     one line per reading of every hwmon device:
//       <identity> temp<N> <celsius> "<label>"   and   <identity> fan<N> <rpm>
//   corvane-vm-hwmon [--socket PATH] steer IDENTITY CHANNEL DUTY
//     takes software control of the device's fans, hands the helper the
//     values found to put back, sets DUTY on CHANNEL and prints
//       steered <identity> pwm<N> <duty read back> enable <pwm enable>
//     then holds the connection until its input ends and leaves without
//     putting anything back, as a program that dies does.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "hw/channel/BoardSettings.h"
#include "hw/kernel/HwmonDevice.h"
#include "hw/kernel/HwmonMonitorIo.h"
#include "hw/kernel/SysfsAttribute.h"
#include "tests/vm/HelperConnection.h"
#include "tests/support/NoSettings.h"

namespace {

using corvane::HwmonDevice;
using corvane::HwmonMonitorIo;

using corvane::testing::NoSettings;

// The window's three numbered channels: temperatures and fans 1 to 3.
constexpr int kShownChannels = 3;

int Usage() {
  std::cerr << "usage: corvane-vm-hwmon [--socket PATH] read | steer IDENTITY CHANNEL DUTY\n";
  return 2;
}

bool ReadChannel(HwmonMonitorIo& monitor, int channel, double& celsius, int& rpm, bool& haveFan) {
  bool haveTemp = false;
  switch (channel) {
    case 1: haveTemp = monitor.ReadTemperature1(celsius); haveFan = monitor.ReadFanRpm1(rpm); break;
    case 2: haveTemp = monitor.ReadTemperature2(celsius); haveFan = monitor.ReadFanRpm2(rpm); break;
    default: haveTemp = monitor.ReadTemperature3(celsius); haveFan = monitor.ReadFanRpm3(rpm); break;
  }
  return haveTemp;
}

int ReadAll() {
  NoSettings settings;
  const auto devices = corvane::ListHwmonDevices();
  if (devices.empty()) std::cout << "no hwmon device\n";
  for (const HwmonDevice& device : devices) {
    HwmonMonitorIo monitor(settings, device);
    if (!monitor.Detect()) {
      std::cout << device.Identity() << " unreadable\n";
      continue;
    }
    for (int channel = 1; channel <= kShownChannels; ++channel) {
      double celsius = 0;
      int rpm = 0;
      bool haveFan = false;
      if (ReadChannel(monitor, channel, celsius, rpm, haveFan))
        std::printf("%s temp%d %.2f \"%s\"\n", device.Identity().c_str(), channel, celsius,
                    monitor.TemperatureLabel(channel).c_str());
      if (haveFan) std::printf("%s fan%d %d\n", device.Identity().c_str(), channel, rpm);
    }
  }
  return 0;
}

bool SetDuty(HwmonMonitorIo& monitor, int channel, int duty) {
  switch (channel) {
    case 1: return monitor.SetFanDuty1(duty);
    case 2: return monitor.SetFanDuty2(duty);
    case 3: return monitor.SetFanDuty3(duty);
    default: return false;
  }
}

bool GetDuty(HwmonMonitorIo& monitor, int channel, int& duty) {
  switch (channel) {
    case 1: return monitor.GetFanDuty1(duty);
    case 2: return monitor.GetFanDuty2(duty);
    case 3: return monitor.GetFanDuty3(duty);
    default: return false;
  }
}

int Steer(const std::string& identity, int channel, int duty) {
  const auto device = corvane::FindHwmonDevice(identity);
  if (!device) {
    std::cout << "no hwmon device " << identity << "\n";
    return 1;
  }
  NoSettings settings;
  HwmonMonitorIo monitor(settings, *device);
  monitor.EnableFanControl();
  if (!monitor.Steerable(channel)) {
    std::cout << identity << " pwm" << channel << " not steerable\n";
    return 1;
  }
  if (!monitor.ArmFanRestore() || !SetDuty(monitor, channel, duty)) {
    std::cout << identity << " pwm" << channel << ": the helper refused a write\n";
    return 1;
  }
  int readBack = -1;
  GetDuty(monitor, channel, readBack);
  const auto enable = corvane::ReadSysfsText(
      corvane::SysfsPath(device->Attribute(corvane::ChannelAttribute("pwm", channel, "enable"))));
  std::printf("steered %s pwm%d %d enable %s\n", identity.c_str(), channel, readBack, enable.value_or("?").c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::_Exit(0);  // no destructor, no restore: the helper's drop alone puts the fans back
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  const std::string socket = corvane::vm::SocketArgument(argc, argv, at);
  if (at >= argc) return Usage();
  const std::string command = argv[at];
  if (command == "read" && at + 1 == argc) return ReadAll();
  if (command != "steer" || at + 4 != argc) return Usage();
  if (!corvane::vm::ConnectHelper(socket)) return 1;
  return Steer(argv[at + 1], std::atoi(argv[at + 2]), std::atoi(argv[at + 3]));
}
