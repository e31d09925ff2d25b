// corvane-probe: shows what the hardware channel reaches on this board: the BIOS
// identification, the board model code, the SMBus host controller, the chips
// device discovery finds with the clocks they give, where the CPU temperature
// comes from, and kernel drivers bound to the chips the helper would serve.
// On request also every PCI function on bus 0 and a copy of the BIOS area.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "app/BoardAccess.h"
#include "app/BoardConnection.h"
#include "app/Discovery.h"
#include "app/KernelDiscovery.h"
#include "app/Settings.h"
#include "helper/KernelDrivers.h"
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/kernel/CpufreqThrottIo.h"
#include "hw/kernel/HwmonDevice.h"
#include "hw/kernel/KernelCpuTempIo.h"
#include "hw/kernel/SysfsAttribute.h"

using namespace corvane;

namespace {

void Line(const char* label, const std::string& value) {
  std::string text = std::string(label) + ":";
  text.resize(std::max<std::size_t>(text.size() + 1, 21), ' ');
  std::printf("%s%s\n", text.c_str(), value.c_str());
}

std::string Mhz(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MHz", mhz);
  return text;
}

// A kept device's class name, or "none".
std::string Found(std::string_view className) { return className.empty() ? "none" : std::string(className); }

// What each discovery chain kept (the kernel's drivers standing in where the
// ports have no monitor); the clocks where a clock generator exists. True
// when a hardware monitor was found.
bool PrintDevices(const std::string& modelCode, const std::string& biosId) {
  BusLock = std::make_unique<BusSemaphore>();
  DiscoveredDevices found = DiscoverDevices(IniBoardSettings(modelCode), modelCode, biosId);
  const std::string boardName = KernelBoardName();
  if (!found.HwMonitor && !boardName.empty()) DiscoverKernelDevices(IniBoardSettings(boardName), found);
  const auto& kept = found.Classes;
  Line("North bridge", found.NorthBridge ? found.NorthBridge->ChipName + " (" + Found(kept.NorthBridge) + ")" : "none");
  Line("Hardware monitor", found.HwMonitor ? found.HwMonitor->ChipName + " (" + Found(kept.HwMonitor) + ")" : "none");
  if (found.ClockGen) {
    const double fsb = found.ClockGen->GetFsbMhz();
    Line("Clock generator", found.ClockGen->ChipName + " (" + Found(kept.ClockGen) + ")");
    Line("FSB", Mhz(fsb) + " now, " + Mhz(found.ClockGen->GetNominalFsbMhz()) + " nominal");
    if (found.NorthBridge) Line("Memory clock", Mhz(found.NorthBridge->GetMemoryClockMhz(fsb)));
  } else {
    Line("Clock generator", "none");
  }
  Line("Temperature sensor", Found(kept.TempSensor));
  // The CPU temperature comes from an SMBus sensor or the kernel's processor
  // sensor when one answers, otherwise from the hardware monitor's channel;
  // with neither there is none.
  Line("cpuTempSource", found.TempSensor ? std::string(found.TempSensor->SourceName())
                        : found.HwMonitor ? "monitor"
                                          : "none");
  Line("Throttling", Found(kept.CpuThrottle));
  Line("GPIO overvoltage", Found(kept.GpioVolt));
  BusLock.reset();
  return found.HwMonitor != nullptr;
}

// One attribute's text, "-" where it does not read.
std::string Text(const HwmonDevice& device, const std::string& attribute) {
  return ReadSysfsText(SysfsPath(device.Attribute(attribute))).value_or("-");
}

// Where a kernel driver owns the SMBus controller: the i2c-dev adapter the
// program goes through (and what keeps its driver loaded), or how to load
// i2c-dev where it is missing.
void PrintKernelSmbus(const std::string& sysfs, const SmbusHostIdentity& host) {
  const std::optional<std::uint32_t> adapter = FindKernelSmbusAdapter(sysfs, "/dev", host);
  if (adapter)
    Line("SMBus through the kernel", "/dev/i2c-" + std::to_string(*adapter) +
                                         "; before unloading or unbinding its driver close Corvane Utility: the "
                                         "helper lets go of the device once no program uses it");
  else if (!FindKernelDrivers(sysfs, {}, host).empty())
    Line("SMBus through the kernel",
         "no /dev/i2c-N for " + PciFunctionName(host) +
             ": load i2c-dev (sudo modprobe i2c-dev; the package's modules-load.d/corvane.conf loads it at boot)");
}

// Each hwmon device by the name that survives a reboot, with its channels and
// their labels; the processor sensor; the cpufreq policies.
bool PrintKernelDevices() {
  constexpr int kMaxChannel = 16;
  const std::vector<HwmonDevice> devices = ListHwmonDevices();
  for (const HwmonDevice& device : devices) {
    Line("Kernel hwmon", device.Identity() + " (" + device.classPath + ")");
    for (const char* kind : {"temp", "fan", "in", "pwm"}) {
      for (int n = 0; n <= kMaxChannel; ++n) {
        const bool pwm = std::string_view(kind) == "pwm";
        if (!device.Has(kind, n, pwm ? "" : "input")) continue;
        std::string value = Text(device, ChannelAttribute(kind, n, pwm ? "" : "input"));
        if (pwm) value += ", enable " + Text(device, ChannelAttribute(kind, n, "enable"));
        const std::string label = device.Label(kind, n);
        if (!label.empty()) value += "  \"" + label + "\"";
        Line(("  " + ChannelAttribute(kind, n, "")).c_str(), value);
      }
    }
  }
  KernelCpuTempIo sensor;
  if (sensor.Detect())
    Line("Kernel CPU sensor", sensor.Device().Identity() + " temp" + std::to_string(sensor.Channel()) +
                                  (sensor.Label().empty() ? "" : "  \"" + sensor.Label() + "\""));
  CpufreqThrottIo cpufreq;
  const bool caps = cpufreq.Detect();
  std::string policies;
  for (const std::string& name : cpufreq.PolicyNames()) policies += (policies.empty() ? "" : " ") + name;
  if (caps) Line("cpufreq", (policies.empty() ? "no policy" : policies) + (cpufreq.UsesIntelPstate() ? "; intel_pstate" : ""));
  return !devices.empty() || caps;
}

constexpr std::uint8_t kPciVendor = 0x00, kPciDevice = 0x02;
constexpr std::uint16_t kNoVendor = 0xFFFF;

// Every function present on PCI bus 0 with its vendor and device identity. All
// eight functions of a present device are asked (an absent one reads all ones),
// without trusting its multi-function bit.
void PrintPciBus0(const IOInterface& io) {
  for (std::uint8_t device = 0; device < 32; ++device) {
    for (std::uint8_t function = 0; function < 8; ++function) {
      const std::uint16_t vendor = io.ReadPciConfigWord(0, device, function, kPciVendor);
      if (vendor == kNoVendor || vendor == 0) {
        if (function == 0) break;
        continue;
      }
      char label[16], identity[16];
      std::snprintf(label, sizeof label, "PCI 00:%02x.%u", device, function);
      std::snprintf(identity, sizeof identity, "%04X:%04X", vendor, io.ReadPciConfigWord(0, device, function, kPciDevice));
      Line(label, identity);
    }
  }
}

// The BIOS area 0xF0000-0xFFFFF as it reads through the channel, into `path`.
bool DumpBiosArea(const IOInterface& io, const std::string& path) {
  constexpr std::uint32_t kStart = 0xF0000, kEnd = 0x100000, kPiece = 0x1000;
  std::vector<std::uint8_t> area(kEnd - kStart);
  for (std::uint32_t offset = 0; offset < area.size(); offset += kPiece)
    if (!io.ReadPhysicalMemory(kStart + offset, std::span(area).subspan(offset, kPiece))) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size()));
  return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"corvane-probe: what the hardware channel reaches on this board"};
  ChannelOptions options;
  std::string simulate;
  bool direct = false;
  cli.add_option("--simulate", simulate, "use the in-process simulated board of this model code")
      ->expected(0, 1)
      ->default_str("QRS");
  cli.add_flag("--direct", direct, "use port instructions directly (root, x86)");
  cli.add_option("--socket", options.socketPath, "corvane-helper's socket")->capture_default_str();
  bool pci = false;
  cli.add_flag("--pci", pci, "also list every function on PCI bus 0 (vendor:device)");
  std::string biosDump;
  cli.add_option("--bios-dump", biosDump, "also write the BIOS area 0xF0000-0xFFFFF as read to this file");
  std::string sysfs = "/sys";
  cli.add_option("--sysfs-root", sysfs, "where sysfs is mounted (for tests)")->capture_default_str();
  cli.set_version_flag("--version", "corvane-probe " CORVANE_VERSION);
  CLI11_PARSE(cli, argc, argv);
  if (cli.count("--simulate")) {
    options.backend = ChannelOptions::Backend::kSimulated;
    if (!simulate.empty()) options.model = simulate;
  }
  if (direct) options.backend = ChannelOptions::Backend::kDirect;

  if (cli.count("--sysfs-root")) SetSysfsRoot(sysfs);
  BoardConnection connection;
  std::string error;
  if (!connection.Open(options, error)) {
    // The words the window shows, then the system's own.
    std::fprintf(stderr, "%s\ncorvane-probe: %s\n", NotConnectedNotice(GatherBoardAccessFacts(options)).c_str(),
                 error.c_str());
    // The kernel's files need no helper to be read.
    return PrintKernelDevices() ? 0 : 1;
  }
  char buffer[200] = {};
  IOInterface io;
  const bool read = io.GetBiosModel(0xFE0C1, buffer, sizeof buffer);
  const std::string biosId(buffer);
  const std::string modelCode = biosId.substr(0, 3);
  Line("BIOS identification", read ? biosId : "(not readable)");
  Line("Board model code", modelCode);
  if (io.DetectSmbusHost()) {
    char host[64];
    std::snprintf(host, sizeof host, "code %d, I/O base 0x%04X", SmbusHostChipset, SmbusBaseAddress);
    Line("SMBus host", host);
  } else {
    Line("SMBus host", "none recognised");
  }
  if (!PrintDevices(modelCode, biosId)) std::printf("%s\n", NoMonitorNotice(modelCode).c_str());
  PrintKernelDevices();
  if (pci) PrintPciBus0(io);
  if (!biosDump.empty() && !DumpBiosArea(io, biosDump)) {
    std::fprintf(stderr, "corvane-probe: cannot copy the BIOS area to %s\n", biosDump.c_str());
    return 1;
  }
  // A simulated board is looked up only in a stand-in sysfs: this machine's drivers do not drive it.
  if (options.backend == ChannelOptions::Backend::kSimulated && !cli.count("--sysfs-root")) return 0;
  SmbusHostIdentity host;
  const bool known = IdentifySmbusHost(
      [&io](std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t reg) {
        return io.ReadPciConfigWord(bus, device, function, reg);
      },
      host);
  constexpr std::uint16_t kDefaultMonitorBase = 0x290;
  const auto findings = FindKernelDrivers(sysfs, {kDefaultMonitorBase}, known ? std::optional(host) : std::nullopt);
  if (findings.empty()) Line("Kernel drivers", "none bound to these chips");
  for (const KernelDriverFinding& finding : findings) Line("Kernel driver", DescribeFinding(finding));
  if (known) PrintKernelSmbus(sysfs, host);
  return 0;
}
